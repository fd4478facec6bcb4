FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(PAUSE(1));
  PRINT("not reached");
ENDFUNCTION;
