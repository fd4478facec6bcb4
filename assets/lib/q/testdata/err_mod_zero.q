FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 5 MOD 0;
  PRINT("not reached");
ENDFUNCTION;
