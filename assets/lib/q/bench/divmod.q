// Nested FOR and REPEAT loops with MOD and division: greatest common
// divisors by Euclid's method and digit sums of products.
FUNCTION VOID main(VOID)
  INT i, j, a, b, t, n, gcds = 0, digits = 0;
  FOR (i = 1; i <= 1000; i++)
    FOR (j = 1; j <= 1000; j++)
      a = i;
      b = j;
      REPEAT
        t = a MOD b;
        a = b;
        b = t;
      UNTIL (b != 0);
      gcds += a;
      n = i * j;
      REPEAT
        digits += n MOD 10;
        n = n / 10;
      UNTIL (n > 0);
    NEXT;
  NEXT;
  PRINT(gcds, " ", digits);
ENDFUNCTION;
