FUNCTION VOID main(VOID)
  PRINT("start");
  NEXT;
  PRINT("not reached");
ENDFUNCTION;
