// 100,000 short concatenations, the text reset every 50.
FUNCTION VOID main(VOID)
  STRING s;
  INT i;
  FOR (i = 0; i < 100000; i++)
    IF (i MOD 50 == 0)
      s = "";
    ENDIF;
    s = s + "ab";
  NEXT;
  PRINT(LEN(s));
ENDFUNCTION;
