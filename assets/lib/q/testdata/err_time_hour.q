FUNCTION VOID main(VOID)
  PRINT("start");
  TIME x = 24:00;
  PRINT("not reached");
ENDFUNCTION;
