// A year above 9999 is refused while the program text is first scanned.
FUNCTION VOID main(VOID)
  PRINT(1.1.10000);
ENDFUNCTION;
