FUNCTION INT g(INT a)
  RETURN a * 10;
ENDFUNCTION;
FUNCTION INT f(INT a, INT b)
  PRINT("f got ", a, " and ", b);
  RETURN a + b;
ENDFUNCTION;
FUNCTION VOID swap(INT &x, INT REFERENCE y)
  INT t = x;
  x = y;
  y = t;
ENDFUNCTION;
FUNCTION VOID fill(INT *p, INT n)
  INT i;
  FOR (i = 0; i < n; i++) *p = i + 100; p++; NEXT;
ENDFUNCTION;
FUNCTION INT fib(INT n)
  IF (n < 2) RETURN n; ENDIF;
  RETURN fib(n - 1) + fib(n - 2);
ENDFUNCTION;
FUNCTION STRING greet(STRING who)
  RETURN "hello " + who;
ENDFUNCTION;
FUNCTION VOID extra(INT a)
  PRINT("extra ", a);
ENDFUNCTION;
FUNCTION INT one(INT a)
  PRINT("one called");
  RETURN a;
ENDFUNCTION;
FUNCTION INT zero(INT a)
  PRINT("zero called");
  RETURN 0;
ENDFUNCTION;
FUNCTION INT cmp(INT a)
  IF (a > 0 && a < 10) RETURN 1; ENDIF;
  RETURN 0;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  PRINT(f(1, g(2)));
  INT a = 1, b = 2;
  swap(a, b);
  PRINT(a, b);
  INT arr[3];
  fill(&arr[0], 3);
  PRINT(arr[0], arr[1], arr[2]);
  PRINT(fib(15));
  PRINT(greet("q"));
  extra(1, 2);
  extra(3);
  PRINT(cmp(5) == 1, cmp(20) == 0);
  PRINT(one(1) == 1 && zero(0));
ENDFUNCTION;
