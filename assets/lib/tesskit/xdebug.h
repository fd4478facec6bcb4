// Debug reports: the process-wide reporting channel of the plain function
// libraries. A report has a level and a printf-style text; each level has
// output bits that send it to the level's stream, to "xdebug.txt" in the
// working directory, or to an Abort/Retry/Ignore prompt on the terminal.
// A filter function sees every report first and may suppress or rewrite it.
//
// Out of the box only Assertion Failed reports produce output (the prompt).
// The settings are process-wide and unlocked: change them before reporting
// threads start.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XDEBUG_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XDEBUG_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Report levels.
#define XDBG_INFO 0
#define XDBG_WARNING 1
#define XDBG_ERROR 2
#define XDBG_ASSERTION 3

// Output bits of a level.
#define XDBG_STREAM 0x01  // the level's stream (see XDBG_STREAM_XDEBUG)
#define XDBG_FILE 0x02    // appended to "xdebug.txt"
#define XDBG_PROMPT 0x04  // the interactive prompt
#define XDBG_FILE2 0x08   // appended to "xdebug.txt"
#define XDBG_FILE3 0x10   // appended to "xdebug.txt"

// Passed as output bits: use the level's own bits.
#define XDBG_LEVEL_BITS (-1)

// Stream values with a special meaning: a level stream that stands for the
// file "xdebug.txt", and the argument that only queries the stream.
#define XDBG_STREAM_XDEBUG (reinterpret_cast<FILE*>(static_cast<intptr_t>(-1)))
#define XDBG_STREAM_QUERY (reinterpret_cast<FILE*>(static_cast<intptr_t>(-2)))

// Name of the report file, opened in the working directory for each report.
#define XDBG_FILE_NAME "xdebug.txt"

// Smallest (and initial) size of the text buffer of a report.
#define XDBG_MIN_BUFFER_SIZE 1024

// Answers of the prompt. Abort never returns: it ends the process with
// exit status 3.
#define XDBG_ANSWER_ABORT 1
#define XDBG_ANSWER_RETRY 2
#define XDBG_ANSWER_IGNORE 3

// Filter functions. They get the level, the effective output bits, the
// formatted text (a buffer of buffer_size bytes they may rewrite within its
// size) and, for the extended one, the tag. A result of 0 ends the report.
typedef int (*XDbgHook)(int level, int bits, char* pszText, int buffer_size);
typedef int (*XDbgHookEx)(int level, int bits, char* pszText, int buffer_size, int tag);

// Reports one text at a level. bits is XDBG_LEVEL_BITS (-1) for the level's
// own bits; other bits replace the level's bits only when the level is on
// (a level with no bits stays silent). pszFile may be null and line 0.
// Returns 0 after a report, or the level's bits when nothing was reported
// because the format is null or the bits are 0.
int XDbgReport(int level, int bits, const char* pszFile, int line, const char* pszFormat,
               va_list args, int tag);

// XDbgReport with no file, line 0 and tag 0.
int XDbgPrintf(int level, int bits, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Reports at Information, Warning or Error with the level's own bits, tag 0.
int XDbgInfo(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
int XDbgWarning(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
int XDbgError(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// As XDbgInfo with tag 1.
int XDbgInfoTagged(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Reports bytes at Information, one report per row of 16:
// "address: " + 16 hex columns + the row's bytes as characters.
void XDbgHexDump(const void* pData, int length);

// Sets the output bits of a level and returns the previous ones; -1 only
// queries. Returns 0 for a level outside 0..3.
int XDbgSetLevelFlags(int level, int bits);

// Sets the stream of a level (null, XDBG_STREAM_XDEBUG or an open stream)
// and returns the previous one; XDBG_STREAM_QUERY only queries. Returns null
// for a level outside 0..3.
FILE* XDbgSetLevelStream(int level, FILE* pStream);

// Sets bits and stream of Information, Warning and Error (Assertion Failed
// keeps its settings). Returns 1.
int XDbgSetAll(int bits, FILE* pStream);

// Sets the text buffer size to the larger of size and 1024; returns the
// previous size.
int XDbgSetBufferSize(int size);

// Install a filter (null removes it); return the previous one. When an
// extended filter is installed, the plain one is not called.
XDbgHook XDbgSetHook(XDbgHook pHook);
XDbgHookEx XDbgSetHookEx(XDbgHookEx pHook);

// Builds the prompt text for a report ("Debug <level>!", file name part,
// line text, report text; null file or line read "<file unknown>" and
// "<line unknown>") and asks through XDbgPrompt. Returns the answer.
int XDbgMessageBox(int level, const char* pszFile, const char* pszLine, const char* pszText);

// Writes the title and text with "<Abort> <Retry> <Ignore> ? " to standard
// error and reads one character from standard input: 'a' ends the process
// with status 3, 'r' returns XDBG_ANSWER_RETRY, anything else
// XDBG_ANSWER_IGNORE.
int XDbgPrompt(const char* pszTitle, const char* pszText);

// The file name part of a source path: the text after the last '\\', else
// after the last '/', else after the last ':'; the whole path otherwise.
const char* XDbgFileNamePart(const char* pszPath);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XDEBUG_H_
