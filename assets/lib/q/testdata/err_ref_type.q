FUNCTION VOID main(VOID)
  PRINT("start");
  DOUBLE d; INT &r = d;
  PRINT("not reached");
ENDFUNCTION;
