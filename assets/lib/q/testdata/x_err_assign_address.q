// An address does not go into a plain int.
FUNCTION VOID main(VOID)
  INT x; INT y;
  x = &y;
ENDFUNCTION;
