// More than 50 arguments waiting in the queue at once: 30 of the outer
// call and 21 of the call inside its last argument.
FUNCTION INT f(INT a)
  RETURN a;
ENDFUNCTION;
FUNCTION VOID main(VOID)
  PRINT("start");
  PRINT(f(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
          f(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)));
ENDFUNCTION;
