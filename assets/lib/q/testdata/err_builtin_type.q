FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(LEN(1));
  PRINT("not reached");
ENDFUNCTION;
