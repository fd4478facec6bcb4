FUNCTION VOID main(VOID)
  PRINT("start");
  UNTIL (1);
  PRINT("not reached");
ENDFUNCTION;
