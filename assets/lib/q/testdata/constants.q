// Constant syntax of every kind.
FUNCTION VOID main(VOID)
  PRINT(0x1F, " ", 0X1f, " ", $1F, " ", %101, " ", 017, " ", 0, " ", $FFFFFFFF);
  PRINT(0.5, " ", .5, " ", 2147483647, " ", 99999999999);
  PRINT(12:30, " ", 0:00, " ", 23:59);
  PRINT(29.09.2016, " ", 29.02.2024, " ", 31.12.1999, " ", 29.9.16 == 29.09.2016);
  PRINT("ab" "cd", "|", "ef"
        "gh", "|", "\101\x41\x4", "|", "tab\tq\"\\\'");
  PRINT('A', " ", '\x41', " ", '\n', " ", '\101');
  SHORT s = 'A';
  PRINT(s);
  /*/ PRINT("slash star slash is a whole comment"); /**/ PRINT("after comment"); // line comment
  /* block * / still comment */ PRINT(a<>b);
ENDFUNCTION;
INT a = 1, b = 2;
