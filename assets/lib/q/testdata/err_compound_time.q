FUNCTION VOID main(VOID)
  PRINT("start");
  TIME t = 1:00; t++;
  PRINT("not reached");
ENDFUNCTION;
