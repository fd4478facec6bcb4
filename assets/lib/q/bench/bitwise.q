// A loop on local variables with bitwise and logical operators.
FUNCTION VOID main(VOID)
  INT i, x = 12345, y, hits = 0, odd = 0, mix = 0, ones = 0;
  FOR (i = 0; i < 3000000; i++)
    x = (x * 1103515245 + 12345) & $7FFFFFFF;
    y = ((x >> 7) ^ (x << 3)) BAND $FFFF;
    IF ((y & 1) == 0 && (x & 2) != 0)
      hits++;
    ENDIF;
    IF (y > 40000 || NOT (x BAND 4))
      odd++;
    ENDIF;
    mix = mix ^ (y | (i & 255));
    ones += (x >> 30) + ((y >> 15) & 1);
  NEXT;
  PRINT(hits, " ", odd, " ", mix, " ", ones);
ENDFUNCTION;
