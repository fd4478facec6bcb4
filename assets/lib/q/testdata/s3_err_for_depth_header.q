// The 20th FOR runs its header before the full stack stops it.
FUNCTION INT f(VOID)
  PRINT("header ran");
  RETURN 0;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  INT i;
  FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) 
  FOR (i = f(); i < 1; i++)
    PRINT(i);
  NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; 
  PRINT("not reached");
ENDFUNCTION;
