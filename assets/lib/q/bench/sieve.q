// Sieve of Eratosthenes: the primes up to 3,000,000 counted.
FUNCTION VOID main(VOID)
  INT n = 3000000;
  INT composite[3000001];
  INT i, j, count = 0;
  FOR (i = 2; i * i <= n; i++)
    IF (composite[i] == 0)
      FOR (j = i * i; j <= n; j += i)
        composite[j] = 1;
      NEXT;
    ENDIF;
  NEXT;
  FOR (i = 2; i <= n; i++)
    IF (composite[i] == 0)
      count++;
    ENDIF;
  NEXT;
  PRINT(count);
ENDFUNCTION;
