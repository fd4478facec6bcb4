FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(1.0 & 2.0);
  PRINT("not reached");
ENDFUNCTION;
