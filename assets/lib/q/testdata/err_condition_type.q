FUNCTION VOID main(VOID)
  PRINT("start");
  IF (1.5) ENDIF;
  PRINT("not reached");
ENDFUNCTION;
