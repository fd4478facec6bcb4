FUNCTION VOID main(VOID)
  INT i = 1;
  PRINT(i++, " ", ++i, " ", i--, " ", --i);
  i += 2.7; PRINT(i);
  i = 10; i -= 3; i *= 4; i /= 3; PRINT(i);
  i &= 12; PRINT(i); i |= 1; PRINT(i); i ^= 3; PRINT(i);
  i = 1; i <<= 33; PRINT(i); i = -8; i >>= 1; PRINT(i); i >>= 100; PRINT(i);
  SHORT s = (SHORT) 1; s <<= 15; PRINT(s); s <<= 16; PRINT(s); s = (SHORT) -2; s >>= 20; PRINT(s);
  CHAR b = (CHAR) 255; b++; PRINT((INT) b); b -= 1; PRINT((INT) b); b >>= 8; PRINT((INT) b);
  DOUBLE d = 1.5; d *= 2; d += 0.25; d /= 2; PRINT(d); d -= 1; PRINT(d);
  INT j = (i = 5) + 1; PRINT(i, " ", j);
  STRING t = "hello"; t = t + " world"; PRINT(t, " ", LEN(t));
  DATE dt = 29.09.2016; PRINT(dt); dt = 01.01.2000; PRINT(dt);
  TIME tm = 9:05; PRINT(tm); PRINT(TTOC(tm));
ENDFUNCTION;
