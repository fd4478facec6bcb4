FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(FABS(1));
  PRINT("not reached");
ENDFUNCTION;
