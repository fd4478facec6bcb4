FUNCTION VOID main(VOID)
  PRINT("start");
  STRING x = "ab
cd";
  PRINT("not reached");
ENDFUNCTION;
