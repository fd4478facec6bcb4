FUNCTION VOID main(VOID)
  INT n; STRING s; DOUBLE d; TIME t; DATE dt; SHORT sh = (SHORT) 9;
  INPUT("values?", n, s, sh, d, t, dt);
  PRINT(n + 1, "|", s, "|", d, "|", t, "|", dt, "|", sh);
  INPUT("more?", n);
  PRINT(n);
ENDFUNCTION;
