// A pointer moves only by an int; another type is a type error.
FUNCTION VOID main(VOID)
  INT a[3]; INT *p = &a[0];
  PRINT("start");
  PRINT(p + 1.5);
  PRINT("not reached");
ENDFUNCTION;
