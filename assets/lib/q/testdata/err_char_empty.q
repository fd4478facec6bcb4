FUNCTION VOID main(VOID)
  PRINT("start");
  SHORT x = '';
  PRINT("not reached");
ENDFUNCTION;
