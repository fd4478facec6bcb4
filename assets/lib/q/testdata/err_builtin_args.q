FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(MIN(1));
  PRINT("not reached");
ENDFUNCTION;
