FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; PRINT(*x);
  PRINT("not reached");
ENDFUNCTION;
