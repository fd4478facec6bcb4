// Days between dates are counted on the calendar, past 2038 as well.
FUNCTION VOID main(VOID)
  PRINT(01.01.2040 - 31.12.2037, " ", 31.12.9999 - 01.01.1000, " ", 01.01.1970 - 31.12.1969);
  PRINT(01.03.2100 - 28.02.2100, " ", 01.03.2000 - 28.02.2000, " ", 28.02.2000 - 01.03.2000);
ENDFUNCTION;
