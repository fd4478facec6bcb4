FUNCTION VOID main(VOID)
  // Precisions and widths past the 63 characters of the text are cut.
  PRINT(LEN(FTOA(1.0, 61)), " ", LEN(FTOA(1.0, 100)), " ", LEN(FTOA(2.5, 1, 100)));
  PRINT("[", FTOA(-2.6, 0, 4), "] [", FTOA(2.26, 1, -6), "]");
  PRINT(FTOA(1.0, 2, 3, 4), " ", FTOA());
ENDFUNCTION;
