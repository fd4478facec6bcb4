// Bubble sort of 4,000 ints from a linear congruential generator.
FUNCTION VOID main(VOID)
  INT n = 4000;
  INT a[4000];
  INT i, j, t, seed = 42, swaps = 0;
  FOR (i = 0; i < n; i++)
    seed = (seed * 1103515245 + 12345) & $7FFFFFFF;
    a[i] = seed MOD 100000;
  NEXT;
  FOR (i = n - 1; i > 0; i--)
    FOR (j = 0; j < i; j++)
      IF (a[j] > a[j + 1])
        t = a[j];
        a[j] = a[j + 1];
        a[j + 1] = t;
        swaps++;
      ENDIF;
    NEXT;
  NEXT;
  PRINT(swaps, " ", a[0], " ", a[n / 2], " ", a[n - 1]);
ENDFUNCTION;
