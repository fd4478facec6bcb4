FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 1 ? 2 : 3;
  PRINT("not reached");
ENDFUNCTION;
