FUNCTION VOID main(VOID)
  PRINT("start");
  BREAK;
  PRINT("not reached");
ENDFUNCTION;
