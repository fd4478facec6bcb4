FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[2]; INT *p = &a[0]; p *= 2;
  PRINT("not reached");
ENDFUNCTION;
