// A function takes VOID or parameters; empty parentheses are refused when
// the function is entered.
FUNCTION INT f()
  RETURN 1;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(f());
ENDFUNCTION;
