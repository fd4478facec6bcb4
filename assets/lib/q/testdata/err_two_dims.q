FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[2][2];
  PRINT("not reached");
ENDFUNCTION;
