FUNCTION INT f(INT n)
  INT j;
  FOR (j = 0; j < 10; j++)
    IF (j == n)
      RETURN j * 10;
    ENDIF;
  NEXT;
  RETURN -1;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  INT i = 0, x = 1;
  FOR (i = 0; i < 3; i++) PRINT("for ", i); NEXT;
  FOR (i = 0; i < 0; i++) PRINT("never"); NEXT;
  i = 0; REPEAT i++; UNTIL (i < 5); PRINT("repeat ", i);
  i = 0; REPEAT i++; UNTIL (i > 5); PRINT("repeat ", i);
  DOCASE (x == 1) PRINT("case 1"); CASE (x > 0) PRINT("case 2"); OTHERWISE PRINT("other"); ENDCASE;
  DOCASE (x == 2) PRINT("no"); CASE (x == 3) PRINT("no"); OTHERWISE PRINT("other"); ENDCASE;
  DOCASE (x == 2) PRINT("no"); CASE (x == 1) PRINT("case b"); ENDCASE;
  FOR (i = 0; i < 10; i++) IF (i == 2) BREAK; ENDIF; PRINT("loop ", i); NEXT;
  PRINT("after break ", i);
  i = 0; REPEAT i++; IF (i == 3) BREAK; ENDIF; UNTIL (1); PRINT("repeat break ", i);
  DOCASE (1) PRINT("in"); BREAK; PRINT("no"); ENDCASE; PRINT("docase break");
  FOR (i = 0; i < 3; i++) PRINT("f ", f(i)); NEXT;
  IF (x == 1) PRINT("then"); ELSE PRINT("else"); ENDIF;
  IF (x == 2) PRINT("then"); ELSE PRINT("else"); ENDIF;
  IF (x == 1) IF (x == 2) PRINT("no"); ELSE PRINT("nested else"); ENDIF; ELSE PRINT("no"); ENDIF;
  IF (x == 2) IF (x == 1) PRINT("no"); ELSE PRINT("no"); ENDIF; ENDIF;
  IIF(x == 1; PRINT("iif yes"); PRINT("iif no"));
  IIF(x == 0; PRINT("iif yes"); PRINT("iif no"));
  INT k, m;
  FOR (k = 0; k < 2; k++) FOR (m = 0; m < 2; m++) PRINT(k, m); NEXT; NEXT;
ENDFUNCTION;
