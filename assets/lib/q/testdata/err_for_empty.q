FUNCTION VOID main(VOID)
  PRINT("start");
  INT i;
  FOR (i = 0; ; i++) NEXT;
  PRINT("not reached");
ENDFUNCTION;
