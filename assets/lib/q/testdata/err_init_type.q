FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = "a";
  PRINT("not reached");
ENDFUNCTION;
