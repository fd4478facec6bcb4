FUNCTION VOID main(VOID)
  PRINT("from standard input");
ENDFUNCTION;
