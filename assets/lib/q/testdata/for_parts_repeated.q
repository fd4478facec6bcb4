// FOR headers whose condition and step are run again on every pass: a
// condition that assigns, a step that is an element, loops left by BREAK.
FUNCTION VOID main(VOID)
  INT i, j, n = 4, m;
  INT a[4];
  FOR (i = 0; n--; i++)
    PRINT(i, " ", n);
  NEXT;
  PRINT("after ", i, " ", n);
  FOR (i = 0; i < 3; a[i] = i * 10)
    i++;
  NEXT;
  PRINT(a[0], " ", a[1], " ", a[2], " ", a[3]);
  m = 0;
  FOR (i = 0; i < 3; i++)
    FOR (j = i; j < 3; j++)
      m += j - i;
      IF (m > 3)
        BREAK;
      ENDIF;
    NEXT;
  NEXT;
  PRINT(m, " ", i, " ", j);
ENDFUNCTION;
