// alarm-at: the buzzer alarm goes off by itself: the answer to query `at`
// and every one after it carry the alarm bit, until an output order comes;
// the order is applied and the alarm is cleared.
//   at=N   the first query answered with the alarm bit set (default 5)
FUNCTION VOID main(VOID)
  INT at = SETTING("at", 5);
  INT queries = 0;
  INT raised = 0;
  INT b;
  REPEAT
    b = WAITBYTE(1000);
    IF (b == 0)
      queries++;
      IF (queries == at)
        SETSTATE(GETSTATE() | 1);
        raised = 1;
        NOTE("alarm raised");
      ENDIF;
      ANSWER();
    ENDIF;
    IF (b > 0)
      IF (raised)
        SETSTATE(GETSTATE() & ~1);
        raised = 0;
        NOTE("alarm cleared by output order " + ITOA(b));
      ENDIF;
      ANSWER();
    ENDIF;
  UNTIL (1);
ENDFUNCTION;
