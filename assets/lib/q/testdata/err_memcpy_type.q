FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[2]; CHAR *p = MALLOC(4); MEMCPY(p, &a[0], 4);
  PRINT("not reached");
ENDFUNCTION;
