FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(CTOD("31.04.2020"));
  PRINT("not reached");
ENDFUNCTION;
