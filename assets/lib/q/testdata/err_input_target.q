FUNCTION VOID main(VOID)
  PRINT("start");
  INPUT("x", 5);
  PRINT("not reached");
ENDFUNCTION;
