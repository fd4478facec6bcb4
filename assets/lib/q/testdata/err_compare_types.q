FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(1 < 1.0);
  PRINT("not reached");
ENDFUNCTION;
