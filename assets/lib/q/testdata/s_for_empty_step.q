FUNCTION VOID main(VOID)
  INT i;
  PRINT("start");
  FOR (i = 0; i < 3; )
    PRINT("body ", i);
    i++;
  NEXT;
ENDFUNCTION;
