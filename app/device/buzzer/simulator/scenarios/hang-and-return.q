// hang-and-return: answers the first queries, then hangs and answers
// nothing (long enough for the device to give it up), then comes back.
//   before=N  queries answered before the hang (default 5)
//   hang=N    queries lost in the hang (default 6)
FUNCTION VOID main(VOID)
  INT before = SETTING("before", 5);
  INT hang = SETTING("hang", 6);
  INT queries = 0;
  REPEAT
    IF (WAITQUERY(1000))
      queries++;
      IF (queries == before + 1) NOTE("hanging"); ENDIF;
      IF (queries == before + hang + 1) NOTE("back"); ENDIF;
      IF (queries <= before || queries > before + hang) ANSWER(); ENDIF;
    ENDIF;
  UNTIL (1);
ENDFUNCTION;
