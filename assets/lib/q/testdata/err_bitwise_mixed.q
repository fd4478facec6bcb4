FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(1 | (SHORT) 2);
  PRINT("not reached");
ENDFUNCTION;
