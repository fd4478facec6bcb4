FUNCTION VOID main(VOID)
  PRINT("start");
  DATE x = 01.01.20000;
  PRINT("not reached");
ENDFUNCTION;
