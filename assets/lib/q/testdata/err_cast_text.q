FUNCTION VOID main(VOID)
  PRINT("start");
  STRING s = (STRING) 5;
  PRINT("not reached");
ENDFUNCTION;
