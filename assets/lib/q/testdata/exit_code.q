FUNCTION VOID main(VOID)
  PRINT("before");
  EXIT(7);
  PRINT("after");
ENDFUNCTION;
