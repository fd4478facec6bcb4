// time - time is the difference of the minute counts, in int arithmetic that
// wraps at 32 bits instead of overflowing.
FUNCTION VOID main(VOID)
  PRINT(12:30 - 11:45);
  PRINT((TIME) 2147483647 - (TIME) -2147483647);
  PRINT((TIME) -2147483647 - (TIME) 2147483647);
ENDFUNCTION;
