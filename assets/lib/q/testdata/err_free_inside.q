FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(4); FREE(p + 1);
  PRINT("not reached");
ENDFUNCTION;
