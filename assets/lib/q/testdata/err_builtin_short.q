FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(STOI(1));
  PRINT("not reached");
ENDFUNCTION;
