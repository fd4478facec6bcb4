FUNCTION VOID main(VOID)
  PRINT("start");
  CONST INT k;
  PRINT("not reached");
ENDFUNCTION;
