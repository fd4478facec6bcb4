FUNCTION VOID main(VOID)
  PRINT("start");
  DATE x = 29.02.2023;
  PRINT("not reached");
ENDFUNCTION;
