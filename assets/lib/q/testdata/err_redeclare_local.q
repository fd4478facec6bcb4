FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; INT x;
  PRINT("not reached");
ENDFUNCTION;
