FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 018;
  PRINT("not reached");
ENDFUNCTION;
