// References: indexing reaches the storage a reference points at; a
// reference cast of a null address reads as 0.
FUNCTION VOID bump(INT &r, STRING &t)
  PRINT(r[0], " ", t[1]);
  r[0] = r[0] + 1;
  t[1] = "Z";
  INT *p = &r[0];
  *p += 10;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  INT x = 5;
  STRING s = "abc";
  bump(x, s);
  PRINT(x, " ", s);
  PRINT((INT &) 0, " ", (INT &) 0 + 2, " ", (DOUBLE &) 0);
ENDFUNCTION;
