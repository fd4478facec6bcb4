FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(7 / 2.0);
  PRINT("not reached");
ENDFUNCTION;
