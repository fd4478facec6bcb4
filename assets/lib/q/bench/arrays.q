// Fill an array of 10,000 ints and sum it, 100 times (the sum wraps at 32 bits).
FUNCTION VOID main(VOID)
  INT a[10000];
  INT pass, i, sum = 0;
  FOR (pass = 0; pass < 100; pass++)
    FOR (i = 0; i < 10000; i++)
      a[i] = i + pass;
    NEXT;
    FOR (i = 0; i < 10000; i++)
      sum += a[i];
    NEXT;
  NEXT;
  PRINT(sum);
ENDFUNCTION;
