FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT("ab" - "cd");
  PRINT("not reached");
ENDFUNCTION;
