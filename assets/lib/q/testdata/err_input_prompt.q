FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; INPUT(5, x);
  PRINT("not reached");
ENDFUNCTION;
