FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(nothing(1));
  PRINT("not reached");
ENDFUNCTION;
