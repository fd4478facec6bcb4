FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(4); MEMSET(p + 2, 0, 3);
  PRINT("not reached");
ENDFUNCTION;
