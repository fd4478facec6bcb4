FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(- -1);
  PRINT("not reached");
ENDFUNCTION;
