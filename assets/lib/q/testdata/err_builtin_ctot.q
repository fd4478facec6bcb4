FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(CTOT("25:00"));
  PRINT("not reached");
ENDFUNCTION;
