// An element store that worked on earlier passes stops at the end of the
// array's storage, and nothing is stored there.
FUNCTION VOID main(VOID)
  INT i;
  INT a[3];
  INT after = 5;
  FOR (i = 0; i < 5; i++)
    a[i] = i + 10;
    PRINT(a[i], " ", after);
  NEXT;
ENDFUNCTION;
