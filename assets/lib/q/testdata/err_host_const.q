FUNCTION VOID main(VOID)
  PRINT("start");
  true = 2;
  PRINT("not reached");
ENDFUNCTION;
