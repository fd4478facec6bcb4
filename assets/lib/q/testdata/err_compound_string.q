FUNCTION VOID main(VOID)
  PRINT("start");
  STRING s; s += 1;
  PRINT("not reached");
ENDFUNCTION;
