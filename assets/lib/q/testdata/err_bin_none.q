FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = %2;
  PRINT("not reached");
ENDFUNCTION;
