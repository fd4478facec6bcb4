// Locals and globals mixed: a function folds its locals into global counters.
INT gSum = 0, gWraps = 0;
INT gLimit = 1000;

FUNCTION VOID fold(INT n)
  INT rest = n MOD 7;
  INT twice = rest * 2;
  gSum = gSum + twice + 1;
  IF (gSum > gLimit)
    gSum = gSum - gLimit;
    gWraps++;
  ENDIF;
ENDFUNCTION;

FUNCTION VOID main(VOID)
  INT i, seen = 0;
  FOR (i = 0; i < 3000000; i++)
    fold(i);
    seen = seen + gSum;
    IF (seen > gLimit * 1000)
      seen = seen - gLimit * 1000;
    ENDIF;
  NEXT;
  PRINT(gWraps, " ", gSum, " ", seen);
ENDFUNCTION;
