FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = 1234; INT *p = (INT *) x; PRINT(*p);
  PRINT("not reached");
ENDFUNCTION;
