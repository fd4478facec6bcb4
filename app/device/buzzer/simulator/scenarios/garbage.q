// garbage: a line with noise on it. One answer in ten comes out garbled:
// the state byte with its bits inverted.
//   every=N    garble every N-th answer (default 10)
//   mask=BITS  the bits that flip (default 0xff)
FUNCTION VOID main(VOID)
  INT every = SETTING("every", 10);
  INT mask = SETTING("mask", 0xff);
  INT answers = 0;
  REPEAT
    IF (WAITQUERY(1000))
      answers++;
      IF ((answers MOD every) == 0)
        NOTE("answer " + ITOA(answers) + " garbled");
        ANSWER(GETSTATE() ^ mask);
      ELSE
        ANSWER();
      ENDIF;
    ENDIF;
  UNTIL (1);
ENDFUNCTION;
