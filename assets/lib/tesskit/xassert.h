// Precondition checks of the plain function libraries. A failed check is a
// programming error (a null handle, an impossible mode): it writes the text
// of the check, the source file and the line to standard error and ends the
// process. Every other failure is a result value, never an assertion.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XASSERT_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XASSERT_H_

// Writes "Assertion failed: <text>, file <file>, line <line>" to standard
// error and aborts.
[[noreturn]] void XAssertFailed(const char* pszText, const char* pszFile, int line);

// Stops the process with text when cond is false.
#define XASSERT(cond, text) \
  ((cond) ? static_cast<void>(0) : XAssertFailed(text, __FILE__, __LINE__))

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XASSERT_H_
