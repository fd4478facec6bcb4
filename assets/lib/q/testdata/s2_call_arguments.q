// Each call takes exactly its own arguments, in order, however calls nest
// inside argument lists; surplus arguments are dropped; the queue ring
// wraps over many calls.
FUNCTION INT h(INT a, INT b)
  RETURN a * 10 + b;
ENDFUNCTION;
FUNCTION INT g(INT a, INT b)
  RETURN a * 100 + b;
ENDFUNCTION;
FUNCTION INT one(INT a)
  RETURN a;
ENDFUNCTION;
FUNCTION VOID show(INT a, INT b, INT c)
  PRINT(a, " ", b, " ", c);
ENDFUNCTION;
FUNCTION VOID main(VOID)
  INT i, sum = 0;
  show(1, g(2, h(3, 4)), 5);
  show(h(1, 2), h(3, 4), h(5, 6));
  show(one(7, 8, 9), 2, 3);
  FOR (i = 0; i < 60; i++) sum += g(i, h(i, 1)); NEXT;
  PRINT(sum);
ENDFUNCTION;
