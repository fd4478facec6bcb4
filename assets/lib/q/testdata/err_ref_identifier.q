FUNCTION VOID main(VOID)
  PRINT("start");
  INT &r = 5;
  PRINT("not reached");
ENDFUNCTION;
