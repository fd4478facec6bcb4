FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; INT **pp; pp = &x;
  PRINT("not reached");
ENDFUNCTION;
