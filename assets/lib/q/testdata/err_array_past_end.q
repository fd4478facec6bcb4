FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[3]; a[3] = 1;
  PRINT("not reached");
ENDFUNCTION;
