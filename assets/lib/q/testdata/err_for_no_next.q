FUNCTION VOID main(VOID)
  PRINT("start");
  INT i;
  FOR (i = 0; i < 1; i++) PRINT(1);
  PRINT("not reached");
ENDFUNCTION;
