FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(-"a");
  PRINT("not reached");
ENDFUNCTION;
