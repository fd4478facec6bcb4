FUNCTION VOID main(VOID)
  PRINT("start");
  ELSE
  PRINT("not reached");
ENDFUNCTION;
