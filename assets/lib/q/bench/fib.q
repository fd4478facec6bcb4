// Recursive fib(24).
FUNCTION INT fib(INT n)
  IF (n < 2)
    RETURN n;
  ENDIF;
  RETURN fib(n - 1) + fib(n - 2);
ENDFUNCTION;

FUNCTION VOID main(VOID)
  PRINT(fib(24));
ENDFUNCTION;
