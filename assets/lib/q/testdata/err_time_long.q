FUNCTION VOID main(VOID)
  PRINT("start");
  TIME x = 123:45;
  PRINT("not reached");
ENDFUNCTION;
