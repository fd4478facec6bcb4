FUNCTION VOID main(VOID)
  PRINT("start");
  INT x = $;
  PRINT("not reached");
ENDFUNCTION;
