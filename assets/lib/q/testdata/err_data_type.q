FUNCTION VOID main(VOID)
  PRINT("start");
  CONST x = 1;
  PRINT("not reached");
ENDFUNCTION;
