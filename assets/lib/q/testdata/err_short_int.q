FUNCTION VOID main(VOID)
  PRINT("start");
  SHORT s = (SHORT) 1; PRINT(s + 1);
  PRINT("not reached");
ENDFUNCTION;
