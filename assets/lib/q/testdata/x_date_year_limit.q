// Year 9999 is the last one a date constant takes.
FUNCTION VOID main(VOID)
  PRINT(1.1.9999, " ", DTOC(31.12.9999), " ", 31.12.9999 > 1.1.9999);
ENDFUNCTION;
