FUNCTION VOID main(VOID)
  PRINT("start");
  DOCASE (0) PRINT(1);
  PRINT("not reached");
ENDFUNCTION;
