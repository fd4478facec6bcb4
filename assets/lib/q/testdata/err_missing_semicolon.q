FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 1
  PRINT(x);
  PRINT("not reached");
ENDFUNCTION;
