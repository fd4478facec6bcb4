FUNCTION VOID main(VOID)
  PRINT("start");
  SHORT x = 'ab';
  PRINT("not reached");
ENDFUNCTION;
