FUNCTION VOID main(VOID)
  PRINT("start");
  STRING x = "\q";
  PRINT("not reached");
ENDFUNCTION;
