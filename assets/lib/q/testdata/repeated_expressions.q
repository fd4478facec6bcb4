// Expressions run again and again from the same text: the values, the
// names they reach and the cells they leave must be those of a first run.
INT g = 100;
FUNCTION INT twice(INT x)
  RETURN x * 2;
ENDFUNCTION;
FUNCTION INT useG(INT n)
  INT r = g + n;
  IF (n == 2)
    INT g = 7;
    r = r + g;
  ENDIF;
  RETURN r;
ENDFUNCTION;
FUNCTION INT depth(INT n)
  IF (n == 0)
    RETURN 0;
  ENDIF;
  RETURN depth(n - 1) + n;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  INT i, x = 1, y = 0, z;
  INT a[5];
  SHORT s = 'a';
  FOR (i = 0; i < 5; i++)
    a[i] = i * i - 3;
    a[i] += i;
    x = x * 3 MOD 1000 + a[i];
    y = x;
    y <<= 1;
    y >>= 2;
    y ^= 5;
    z = i < 3 == 1;
    PRINT(i, " ", a[i], " ", x, " ", y, " ", z, " ", twice(i) - a[i] / 2, " ", useG(i));
  NEXT;
  FOR (i = 0; i < 3; i++)
    z = a[i] = i;
    PRINT(z, a[i], x = i, x++, x);
  NEXT;
  FOR (i = 1; i < 4; i++)
    x = 17;
    x /= i;
    x -= -i;
    PRINT(x, " ", x MOD i, " ", 7 - i - 1, " ", depth(i), " ", s + (SHORT) i);
  NEXT;
  i = 2147483647;
  i++;
  PRINT(i, " ", i - 1, " ", i * 2, " ", i / -1);
ENDFUNCTION;
