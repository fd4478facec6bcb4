FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; x = "a";
  PRINT("not reached");
ENDFUNCTION;
