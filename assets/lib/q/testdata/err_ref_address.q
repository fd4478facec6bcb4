FUNCTION VOID main(VOID)
  PRINT("start");
  INT x; INT &r = x; PRINT(&r);
  PRINT("not reached");
ENDFUNCTION;
