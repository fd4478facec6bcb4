FUNCTION VOID main(VOID)
  PRINT("start");
  ENDIF;
  PRINT("not reached");
ENDFUNCTION;
