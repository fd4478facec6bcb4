FUNCTION VOID main(VOID)
  PRINT("start");
  INT IF;
  PRINT("not reached");
ENDFUNCTION;
