// Product of two 220 x 220 int matrices held in one-dimensional arrays.
FUNCTION VOID main(VOID)
  INT n = 220;
  INT a[48400], b[48400], c[48400];
  INT i, j, k, s, sum = 0;
  FOR (i = 0; i < n; i++)
    FOR (j = 0; j < n; j++)
      a[i * n + j] = (i + j) MOD 10;
      b[i * n + j] = (i * j) MOD 7;
    NEXT;
  NEXT;
  FOR (i = 0; i < n; i++)
    FOR (j = 0; j < n; j++)
      s = 0;
      FOR (k = 0; k < n; k++)
        s += a[i * n + k] * b[k * n + j];
      NEXT;
      c[i * n + j] = s;
      sum += s;
    NEXT;
  NEXT;
  PRINT(sum, " ", c[0], " ", c[n * n - 1]);
ENDFUNCTION;
