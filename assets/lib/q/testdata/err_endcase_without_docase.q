FUNCTION VOID main(VOID)
  PRINT("start");
  ENDCASE;
  PRINT("not reached");
ENDFUNCTION;
