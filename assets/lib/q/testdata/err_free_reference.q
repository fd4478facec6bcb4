FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR c; FREE(c);
  PRINT("not reached");
ENDFUNCTION;
