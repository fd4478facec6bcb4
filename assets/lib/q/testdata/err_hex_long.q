FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 0x123456789;
  PRINT("not reached");
ENDFUNCTION;
