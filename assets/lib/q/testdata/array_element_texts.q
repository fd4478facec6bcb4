// A text stored into an element of a STRING or DATE array is cut at the
// element's own buffer (513 and 13 bytes) and leaves the next element alone,
// whether it is stored by index or through a reference.
FUNCTION VOID putRef(STRING &r, STRING t)
  r = t;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  STRING t = "0123456789";
  INT i;
  FOR (i = 0; i < 7; i++) t = t + t; NEXT;
  PRINT(LEN(t));
  STRING s[3];
  s[1] = "one";
  s[2] = "two";
  s[0] = t;
  PRINT(LEN((STRING &) s[0]), " ", (STRING &) s[1]);
  putRef((STRING &) s[1], t);
  PRINT(LEN((STRING &) s[1]), " ", (STRING &) s[2]);
  DATE d[2];
  d[1] = 24.12.2026;
  d[0] = (DATE) t;
  PRINT((DATE &) d[1]);
  PRINT(LEN((STRING) (DATE &) d[0]));
ENDFUNCTION;
