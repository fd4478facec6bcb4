FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 1 2;
  PRINT("not reached");
ENDFUNCTION;
