FUNCTION VOID main(VOID)
  PRINT("start");
  INT *p; PRINT(**p);
  PRINT("not reached");
ENDFUNCTION;
