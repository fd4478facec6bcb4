FUNCTION VOID main(VOID)
  PRINT("start");
  DATE x = .5.5;
  PRINT("not reached");
ENDFUNCTION;
