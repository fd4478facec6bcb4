FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[2]; INT x = a;
  PRINT("not reached");
ENDFUNCTION;
