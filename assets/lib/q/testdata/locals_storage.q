// Locals reached through pointers and references while their frames live:
// a caller's locals written by its callees, one frame's locals beside
// another's, and slots used again by later calls with other types.
FUNCTION VOID bump(INT *p, INT n)
  *p = *p + n;
ENDFUNCTION;

FUNCTION VOID twice(INT &r)
  r = r * 2;
ENDFUNCTION;

FUNCTION INT depth(INT n, INT *total)
  INT here = n;
  IF (n > 0)
    depth(n - 1, &here);
  ENDIF;
  *total = *total + here;
  RETURN here;
ENDFUNCTION;

FUNCTION DOUBLE half(DOUBLE d)
  DOUBLE h = d / 2.0;
  DOUBLE *q = &h;
  RETURN *q;
ENDFUNCTION;

FUNCTION SHORT small(SHORT s)
  SHORT t = s;
  SHORT *u = &t;
  *u = *u + s;
  RETURN t;
ENDFUNCTION;

FUNCTION VOID main(VOID)
  INT a = 1, b = 10;
  INT *pa = &a;
  bump(pa, 4);
  bump(&b, 5);
  twice(a);
  twice(b);
  PRINT(a, " ", b);
  INT sum = 0;
  depth(3, &sum);
  PRINT(sum);
  PRINT(half(5.0));
  SHORT k = (SHORT) 7;
  PRINT(small(k));
  PRINT(half(1.0), " ", small(k), " ", depth(2, pa), " ", a);
ENDFUNCTION;
