// 100,000 calls of a two-argument function.
FUNCTION INT add(INT a, INT b)
  RETURN a + b;
ENDFUNCTION;

FUNCTION VOID main(VOID)
  INT i, sum = 0;
  FOR (i = 0; i < 100000; i++)
    sum = add(sum, i);
  NEXT;
  PRINT(sum);
ENDFUNCTION;
