// How far the right operand of a comparison, a bitwise and a logical
// operator reaches, and how a year written with 4 characters keeps its
// century while a shorter one gets the current one.
INT calls = 0;
FUNCTION INT f(INT v)
  calls = calls + 1;
  RETURN v;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  // The right operand of a comparison runs to the next && or ||.
  PRINT(0 == 0 == 0, " ", 1 < 2 == 1, " ", 2 | 1 + 1, " ", 1 - 1 == 0);
  // A comparison takes one further && or || term; after it the flag is
  // cleared and a following && or || takes the whole rest.
  PRINT(1 == 1 || 0 && 0, " ", 1 == 2 && 0 || 1, " ", 1 == 1 && 2 == 2 && 3 == 4);
  // Both sides are always evaluated.
  PRINT(f(0) == 1 && f(1), " ", f(1) || f(0), " ", calls);
  PRINT((STRING) 1.1.0099, " ", (STRING) 1.1.099, " ", (STRING) 1.1.100, " ", (STRING) 29.2.1900);
ENDFUNCTION;
