FUNCTION VOID main(VOID)
  PRINT("start");
  TIME x = 12:60;
  PRINT("not reached");
ENDFUNCTION;
