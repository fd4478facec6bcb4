FUNCTION VOID main(VOID)
  PRINT("start");
  INT a[3]; PRINT(a[-1]);
  PRINT("not reached");
ENDFUNCTION;
