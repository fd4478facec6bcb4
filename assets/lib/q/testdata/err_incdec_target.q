FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(++3);
  PRINT("not reached");
ENDFUNCTION;
