FUNCTION VOID main(VOID)
  PRINT("start");
  CHAR *p = MALLOC(4); CHAR *q = MALLOC(8); MEMCPY(p, q, 5);
  PRINT("not reached");
ENDFUNCTION;
