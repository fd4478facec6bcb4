FUNCTION VOID main(VOID)
  PRINT("start");
  OTHERWISE
  PRINT("not reached");
ENDFUNCTION;
