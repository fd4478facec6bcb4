// flaky: a unit on a bad line. It answers every query with its state byte,
// but every third answer is lost on the way.
//   every=N   lose every N-th answer (default 3)
FUNCTION VOID main(VOID)
  INT every = SETTING("every", 3);
  INT queries = 0;
  REPEAT
    IF (WAITQUERY(1000))
      queries++;
      IF ((queries MOD every) == 0)
        NOTE("answer " + ITOA(queries) + " lost");
      ELSE
        ANSWER();
      ENDIF;
    ENDIF;
  UNTIL (1);
ENDFUNCTION;
