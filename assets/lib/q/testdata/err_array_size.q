FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[1.5];
  PRINT("not reached");
ENDFUNCTION;
