// A FOR loop of 1,000,000 passes adding to an int (the sum wraps at 32 bits).
FUNCTION VOID main(VOID)
  INT i, sum = 0;
  FOR (i = 0; i < 1000000; i++)
    sum += i;
  NEXT;
  PRINT(sum);
ENDFUNCTION;
