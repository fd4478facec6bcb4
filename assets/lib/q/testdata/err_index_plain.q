FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; PRINT(x[0]);
  PRINT("not reached");
ENDFUNCTION;
