// Keywords are case-insensitive, program names are not.
typedef int counter;
FUNCTION VOID Foo(VOID)
  print("Foo");
EndFunction;
function void main(void)
  COUNTER c = 3;
  EndIf_test();
  Foo();
  IF (c == 3) PRINT("if"); endif;
  IF (c == 3) PRINT("If"); EndIf;
  PRINT(true, false, NULL, null, nil, eof, " ", pi, " ", __VERSION, " ", __LAST_EDIT, " ", __RETVAL);
  INT n98_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = 98;
  PRINT(n98_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa);
  foo();
endfunction;
FUNCTION VOID EndIf_test(VOID)
  PRINT("below main");
ENDFUNCTION;
