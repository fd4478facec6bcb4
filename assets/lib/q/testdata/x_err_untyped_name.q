// A variable whose declaration is still running has no type yet.
FUNCTION VOID main(VOID)
  INT a[a];
ENDFUNCTION;
