FUNCTION VOID main(VOID)
  PRINT("start");
  DATE x = 01.13.2000;
  PRINT("not reached");
ENDFUNCTION;
