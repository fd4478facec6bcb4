// Text utilities: small functions on NUL-terminated byte strings for the
// profile engine, the value table, the message formatter, the Q interpreter
// and the string utilities. Fields, tokens and words; bounded copies;
// trimming and case; justification and templates; number texts and path
// parts.
//
// Every function works in buffers that the caller owns; only StrDup
// allocates. A "size" is a buffer size in bytes including the terminator,
// and a copy never writes more than that. Functions without a size write at
// most what their comment states (usually the length of the input + 1).
// Items are counted from 1; a missing item gives the empty text. A null
// text reads as the empty text.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XTEXT_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XTEXT_H_

#include <cstdint>

// Buffer size that holds any text of StrFromInt / StrFromUInt (32 binary
// digits, or a sign and 10 decimal digits, plus the terminator).
#define STR_INT_TEXT_SIZE 34

// Justifications of StrPad.
#define STR_PAD_LEFT 1
#define STR_PAD_RIGHT 2
#define STR_PAD_CENTER 3

// Character classes. Blank: NUL, TAB, LF, CR, space and 0x1A. Letter: A to
// Z and a to z.
int StrIsBlank(int c);
int StrIsAlpha(int c);

// ---- Fields, tokens and words ------------------------------------------
// The Get functions copy at most size - 1 characters and terminate (nothing
// is written when size is 0 or less); they return pszOut.

// Fields: every occurrence of the separator string ends a field ("a,,b" has
// "a", "" and "b"). An empty separator gives the whole text.
char* StrGetField(char* pszOut, int size, const char* pszText, const char* pszSep, int n);
// Separators + 1; 0 for the empty text; 1 for the empty separator.
int StrCountFields(const char* pszText, const char* pszSep);

// Tokens: leading separators are skipped and a run of separators counts as
// one (",,a,,b" has "a" and "b"). An empty separator gives the whole text.
char* StrGetToken(char* pszOut, int size, const char* pszText, const char* pszSep, int n);
// Number of tokens; 0 for the empty text or separators only; 1 for the
// empty separator.
int StrCountTokens(const char* pszText, const char* pszSep);

// Words: runs of non-blank characters.
char* StrGetWord(char* pszOut, int size, const char* pszText, int n);
int StrCountWords(const char* pszText);
// Copies up to the first blank character.
char* StrCopyWord(char* pszOut, int size, const char* pszText);

// Letter runs.
char* StrGetAlphaWord(char* pszOut, int size, const char* pszText, int n);
int StrCountAlphaWords(const char* pszText);
// Copies the leading run of letters.
char* StrCopyAlpha(char* pszOut, int size, const char* pszText);

// ---- Copies and comparisons --------------------------------------------

// Copies at most size - 1 characters and terminates; size 0 or less writes
// nothing. Returns pszOut.
char* StrCopyN(char* pszOut, const char* pszText, int size);
// As StrCopyN, stopping before the first space.
char* StrCopyToSpace(char* pszOut, const char* pszText, int size);
// Writes exactly n characters: the text cut to n, then spaces. No
// terminator.
char* StrCopyPadBlank(char* pszOut, const char* pszText, int n);
// Writes n + 1 bytes: the text cut to n, then NULs up to n characters, then
// one more NUL.
char* StrCopyPadZero(char* pszOut, const char* pszText, int n);
// Copies at most size characters, filling up with NULs after a shorter
// text, and puts a terminator at position size - 1. Size 0 or less writes
// nothing.
char* StrCopyTerm(char* pszOut, const char* pszText, int size);
// The same; for sizes of 1 or more.
char* StrCopyLimit(char* pszOut, const char* pszText, int size);
// Appends as much of the text as fits in the buffer of size bytes and
// terminates it. Returns pszOut.
char* StrCatTerm(char* pszOut, const char* pszText, int size);

// Difference of the first differing bytes (as unsigned bytes); 0 when
// equal.
int StrCompare(const char* a, const char* b);
// As StrCompare after turning A to Z into a to z.
int StrCaseCompare(const char* a, const char* b);
// The same over at most n characters.
int StrCaseCompareN(const char* a, const char* b, int n);
// 1 when the pattern starts at a position p of the text with
// p + length(pattern) <= n; else 0.
int StrContainsN(const char* pszText, const char* pszPattern, int n);
// A new copy (release it with free()), or null for a null text or when
// memory runs out.
char* StrDup(const char* pszText);

// ---- Trimming and case --------------------------------------------------

// Copies the text without leading and trailing spaces (not tabs); out may
// be the text itself. Writes at most length(text) + 1 bytes. Returns pszOut.
char* StrTrim(char* pszOut, const char* pszText);
// Cuts the text at the first blank of its trailing run of blanks. Works in
// place and writes only within the text.
char* StrTrimRightBlank(char* pszText);
// Removes trailing occurrences of c, in place and only within the text;
// returns the length before stripping.
int StrStripRight(char* pszText, char c);
// Copies with upper-casing of a to z and of the Latin-1 letters ä, ö, ü
// (228, 246, 252 to 196, 214, 220); works in place. Writes
// length(text) + 1 bytes. Returns pszOut.
char* StrToUpperDE(char* pszOut, const char* pszText);
// Change case in place (C locale), writing only within the text; null
// gives null.
char* StrUpper(char* pszText);
char* StrLower(char* pszText);

// ---- Justification and templates ---------------------------------------

// Places the text (at most 255 characters of it) in a field of width
// characters, in place. STR_PAD_RIGHT: fill characters in front;
// STR_PAD_CENTER: (width - length) / 2 fill characters in front and the rest
// behind, the text cut to width; any other value: fill characters behind.
// Right and left do not cut a longer text. The buffer must hold
// max(width, length) + 1 bytes. Returns pszText.
char* StrPad(char* pszText, int width, char fill, int justification);

// Fills a template from the value characters by placeholder runs: out
// starts as a copy of the template; for each placeholder character c, the
// next value character goes to the first c of the template, and each
// following placeholder equal to c consumes one value character, written
// when the template's next position also holds c. A placeholder absent
// from the template skips one value character. Writes
// length(template) + 1 bytes. Example: values "24122023", template
// "DD.MM.YYYY", placeholders "DDMMYYYY" give "24.12.2023". Returns pszOut.
char* StrMaskFill(char* pszOut, const char* pszValues, const char* pszTemplate,
                  const char* pszPlaceholders);

// ---- Numbers and paths --------------------------------------------------

// The value in the radix (2 to 36; digits 0-9, then a-z). Radix 10 treats
// the value as signed; other radixes as its unsigned 32-bit pattern. An
// invalid radix gives the empty text. out needs STR_INT_TEXT_SIZE bytes.
// Return out.
char* StrFromInt(int32_t value, char* pszOut, int radix);
char* StrFromUInt(uint32_t value, char* pszOut, int radix);
// The unsigned digits of value, least significant first, then reversed.
// Writes at most 33 bytes (32 binary digits and the terminator); an
// invalid radix gives the empty text. out needs STR_INT_TEXT_SIZE bytes.
char* StrIntToRadix(uint32_t value, char* pszOut, int radix);

// The text before the last ':', '\\' or '/'; empty when there is none or it
// is the first character. Writes at most length(path) + 1 bytes; out may be
// the path itself. Returns pszOut.
char* PathGetDir(char* pszOut, const char* pszPath);
// The text after the last ':', '\\' or '/'; the whole path when there is
// none. Same buffer rules as PathGetDir.
char* PathGetFile(char* pszOut, const char* pszPath);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XTEXT_H_
