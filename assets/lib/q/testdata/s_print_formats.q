// Each PRINT format: plain values, then variables of each type.
FUNCTION VOID main(VOID)
  PRINT(1, "a", 2.5);
  PRINT(-7, "|", 29.09.2016, "|", 9:05, "|", (SHORT) -3, "|", (CHAR) 66);
  INT i = -7; STRING s = "txt"; DOUBLE d = 0.25; DATE dt = 01.02.2003;
  TIME t = 9:05; SHORT sh = (SHORT) -3; CHAR b = (CHAR) 66;
  PRINT(i, "|", s, "|", d, "|", dt, "|", t, "|", sh, "|", b);
ENDFUNCTION;
