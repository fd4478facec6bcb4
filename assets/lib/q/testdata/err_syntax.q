FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(1 + ELSE);
  PRINT("not reached");
ENDFUNCTION;
