FUNCTION VOID main(VOID)
  INT x = 1;
  x = y + 1;
ENDFUNCTION;
