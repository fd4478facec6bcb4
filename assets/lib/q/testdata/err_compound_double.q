FUNCTION VOID main(VOID)
  PRINT("start");
  DOUBLE d = 1.0; d |= 1;
  PRINT("not reached");
ENDFUNCTION;
