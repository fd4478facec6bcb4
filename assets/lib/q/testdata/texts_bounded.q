// Texts stored through references never pass the end of their buffer.
FUNCTION VOID put(DATE &d)
  d = 01.02.2003;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  STRING big = "0123456789";
  INT i;
  FOR (i = 0; i < 7; i++) big = big + big; NEXT;
  PRINT(LEN(big));
  big = big + big + big + big + big + big + big + big + big;
  PRINT(LEN(big));
  DATE d;
  put(d);
  PRINT(d);
  STRING s = "abc";
  STRING &rs = s;
  rs = "xyz";
  PRINT(s);
ENDFUNCTION;
