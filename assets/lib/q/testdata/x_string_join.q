// Adjacent string constants join across any white space of the C locale.
FUNCTION VOID main(VOID)
  PRINT("ab""cd", "|", "ef"  "gh", "|", "ij"
  "kl");
ENDFUNCTION;
