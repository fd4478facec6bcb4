// slow: answers every query, but late: just past the device's default
// time-out of 1000 ms. The device has given up the exchange by then and
// discards the late answer before its next write.
//   delay=MS  how late (default 1100)
FUNCTION VOID main(VOID)
  INT delay = SETTING("delay", 1100);
  REPEAT
    IF (WAITQUERY(1000)) ANSWER(GETSTATE(), delay); ENDIF;
  UNTIL (1);
ENDFUNCTION;
