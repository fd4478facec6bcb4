FUNCTION VOID main(VOID)
  PRINT("start");
  EXPORT INT x;
  PRINT("not reached");
ENDFUNCTION;
