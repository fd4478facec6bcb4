FUNCTION VOID main(VOID)
  PRINT("start");
  INT nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn;
  PRINT("not reached");
ENDFUNCTION;
