// String built-ins in a loop: ITOA, concatenation, NUMTOKEN, TOKEN, ATOI,
// LEN, PADSTR, ALLTRIM and comparison.
FUNCTION VOID main(VOID)
  INT i, total = 0, fields = 0, later = 0, width = 0;
  STRING s, line, field, padded;
  FOR (i = 0; i < 200000; i++)
    s = ITOA(i);
    line = s + "," + ITOA(i * 7) + ",x" + s;
    fields += NUMTOKEN(line, ",");
    field = TOKEN(line, ",", 2);
    total += ATOI(field) + LEN(line);
    IF (field > s)
      later++;
    ENDIF;
    padded = PADSTR(s, 8, 32, 2);
    width += LEN(padded) - LEN(ALLTRIM(padded));
  NEXT;
  PRINT(total, " ", fields, " ", later, " ", width);
ENDFUNCTION;
