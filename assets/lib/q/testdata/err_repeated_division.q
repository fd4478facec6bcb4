// A division that worked on earlier passes stops with its error, in its
// line, once its divisor is 0.
FUNCTION VOID main(VOID)
  INT i, d = 3, x;
  FOR (i = 0; i < 5; i++)
    x = 12 / d;
    PRINT(x);
    d--;
  NEXT;
ENDFUNCTION;
