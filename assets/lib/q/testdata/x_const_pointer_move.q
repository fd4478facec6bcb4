// A constant pointer cannot be moved by the ++ of a dereference.
FUNCTION VOID main(VOID)
  INT a[2]; CONST INT *p = &a[0];
  *p = 4;
  PRINT(*p);
  PRINT(*p++);
  PRINT("not reached");
ENDFUNCTION;
