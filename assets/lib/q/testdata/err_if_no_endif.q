FUNCTION VOID main(VOID)
  PRINT("start");
  IF (0) PRINT(1);
  PRINT("not reached");
ENDFUNCTION;
