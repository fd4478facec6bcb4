FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(4); MEMSET(p, 0, -1);
  PRINT("not reached");
ENDFUNCTION;
