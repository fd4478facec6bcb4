// Takeuchi's function: recursive calls with three arguments.
FUNCTION INT tak(INT x, INT y, INT z)
  IF (y < x)
    RETURN tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
  ENDIF;
  RETURN z;
ENDFUNCTION;

FUNCTION VOID main(VOID)
  PRINT(tak(26, 18, 9));
ENDFUNCTION;
