FUNCTION VOID main(VOID)
  PRINT("start");
  CASE (1)
  PRINT("not reached");
ENDFUNCTION;
