FUNCTION VOID main(VOID)
  PRINT("start");
  CONST INT k = 1; k = 2;
  PRINT("not reached");
ENDFUNCTION;
