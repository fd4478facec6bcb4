FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[3]; INT *p = &a[0]; p += 3; PRINT(*p);
  PRINT("not reached");
ENDFUNCTION;
