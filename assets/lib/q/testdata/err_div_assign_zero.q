FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 5; x /= 0;
  PRINT("not reached");
ENDFUNCTION;
