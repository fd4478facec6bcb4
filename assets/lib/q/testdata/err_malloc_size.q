FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(-1);
  PRINT("not reached");
ENDFUNCTION;
