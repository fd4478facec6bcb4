FUNCTION VOID main(VOID)
  PRINT("start");
  INT i;
  FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) FOR (i = 0; i < 1; i++) NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT; NEXT;
  PRINT("not reached");
ENDFUNCTION;
