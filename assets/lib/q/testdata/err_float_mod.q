FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(5.0 MOD 2.0);
  PRINT("not reached");
ENDFUNCTION;
