FUNCTION VOID main(VOID)
  PRINT("start");
  RETURN 1;
  PRINT("not reached");
ENDFUNCTION;
