FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(4); FREE(p); PRINT(*p);
  PRINT("not reached");
ENDFUNCTION;
