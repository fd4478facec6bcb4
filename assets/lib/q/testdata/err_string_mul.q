FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT("a" * "b");
  PRINT("not reached");
ENDFUNCTION;
