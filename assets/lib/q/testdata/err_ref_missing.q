FUNCTION VOID main(VOID)
  PRINT("start");
  INT REFERENCE r;
  PRINT("not reached");
ENDFUNCTION;
