// Debug reports: settings, delivery, hex dump and the terminal prompt.
#include "assets/lib/tesskit/xdebug.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Sizes the name, bits and stream tables and sets the upper bound in validLevel, so a new level
// needs a matching entry in each table.
const int kLevels = 4;

const char* const kLevelNames[kLevels] = {"Information", "Warning", "Error", "Assertion Failed"};

const char kFormatFailed[] = "XDbgReport: string too long or io error\r\n";
const char kPromptTitle[] = "Pellar Debug Library";
const size_t kPromptTextSize = 1024;

// One set of values shared by the whole process. Only the last level starts with an output bit, so
// the others stay silent until their bits are set.
struct Settings {
  int bits[kLevels] = {0, 0, 0, XDBG_PROMPT};
  FILE* streams[kLevels] = {nullptr, nullptr, nullptr, nullptr};
  int buffer_size = XDBG_MIN_BUFFER_SIZE;
  XDbgHook hook = nullptr;
  XDbgHookEx hook_ex = nullptr;
  int changed = 0;  // set once output bits were changed
};

// The function-local static is built on first use, so a report made during another file's static
// initialization still finds valid settings.
Settings& settings() {
  static Settings s;
  return s;
}

bool validLevel(int level) { return level >= 0 && level < kLevels; }

// Appends the text to "xdebug.txt"; a file that cannot be opened loses it.
void appendToFile(const char* pszText) {
  // Opening and closing per report gets each text out of the stdio buffer before a prompt can end
  // the process. Binary mode keeps line endings as given.
  FILE* f = std::fopen(XDBG_FILE_NAME, "ab");
  if (f == nullptr) return;
  std::fputs(pszText, f);
  std::fclose(f);
}

void writeToStream(FILE* stream, const char* pszText) {
  if (stream == nullptr) return;
  // This marker is not a real FILE, so it must be caught before any stdio call would dereference
  // it.
  if (stream == XDBG_STREAM_XDEBUG) {
    appendToFile(pszText);
    return;
  }
  std::fputs(pszText, stream);
  std::fflush(stream);
}

int reportArgs(int level, int bits, const char* pszFormat, int tag, ...)
    __attribute__((format(printf, 3, 5)));

// Turns variable arguments into the va_list that XDbgReport takes. The tag comes before the
// ellipsis because the format's arguments must be the variadic ones.
int reportArgs(int level, int bits, const char* pszFormat, int tag, ...) {
  va_list args;
  va_start(args, tag);
  int result = XDbgReport(level, bits, nullptr, 0, pszFormat, args, tag);
  va_end(args);
  return result;
}

}  // namespace

// Settles the effective bits, formats into a heap buffer, lets one filter veto or rewrite the
// text, then delivers it to each selected output. The caller keeps ownership of args and must call
// va_end.
int XDbgReport(int level, int bits, const char* pszFile, int line, const char* pszFormat,
               va_list args, int tag) {
  (void)pszFile;
  (void)line;  // the prompt of a report shows neither file nor line
  if (!validLevel(level)) return 0;
  Settings& s = settings();
  int level_bits = s.bits[level];
  // An override cannot wake a silent level: with level bits 0, passing 1 leaves 0, while with
  // level bits 4 it gives 1.
  if (bits != XDBG_LEVEL_BITS && level_bits != 0) level_bits = bits;
  if (pszFormat == nullptr || level_bits == 0) return s.bits[level];

  // The local copy stays true to the allocation even if a filter calls XDbgSetBufferSize during
  // this report.
  const int size = s.buffer_size;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  if (!buffer) return 0;
  char* text = buffer.get();

  int n = std::vsnprintf(text, size, pszFormat, args);
  // vsnprintf returns the length it needed without the terminator. With size 1024, a result of
  // 1023 fits, while 1024 was cut short and is replaced by the fixed message.
  if (n < 0 || n >= size) {
    std::strncpy(text, kFormatFailed, size - 1);
    text[size - 1] = '\0';
  }

  if (s.hook_ex != nullptr) {
    if (s.hook_ex(level, level_bits, text, size, tag) == 0) return 0;
  } else if (s.hook != nullptr) {
    if (s.hook(level, level_bits, text, size) == 0) return 0;
  }
  text[size - 1] = '\0';  // a filter may have filled the whole buffer

  // Bits are tested independently, so 0x02 and 0x08 together append the text twice. Outputs before
  // the prompt happen even if the user aborts; those after it do not.
  if (level_bits & XDBG_FILE) appendToFile(text);
  if (level_bits & XDBG_STREAM) writeToStream(s.streams[level], text);
  // The answer is dropped, so Retry and Ignore both let the report go on and return 0.
  if (level_bits & XDBG_PROMPT) XDbgMessageBox(level, nullptr, nullptr, text);
  if (level_bits & XDBG_FILE2) appendToFile(text);
  if (level_bits & XDBG_FILE3) appendToFile(text);
  return 0;
}

int XDbgPrintf(int level, int bits, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int result = XDbgReport(level, bits, nullptr, 0, pszFormat, args, 0);
  va_end(args);
  return result;
}

// Each wrapper needs its own va_start and va_end, because a variadic function cannot pass its
// arguments on to another one directly.
#define XDBG_LEVEL_FUNCTION(name, level, tag)                                          \
  int name(const char* pszFormat, ...) {                                               \
    va_list args;                                                                      \
    va_start(args, pszFormat);                                                         \
    int result = XDbgReport(level, XDBG_LEVEL_BITS, nullptr, 0, pszFormat, args, tag); \
    va_end(args);                                                                      \
    return result;                                                                     \
  }

XDBG_LEVEL_FUNCTION(XDbgInfo, XDBG_INFO, 0)
XDBG_LEVEL_FUNCTION(XDbgWarning, XDBG_WARNING, 0)
XDBG_LEVEL_FUNCTION(XDbgError, XDBG_ERROR, 0)
XDBG_LEVEL_FUNCTION(XDbgInfoTagged, XDBG_INFO, 1)

#undef XDBG_LEVEL_FUNCTION

void XDbgHexDump(const void* pData, int length) {
  if (pData == nullptr || length <= 0) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(pData);
  const int kRow = 16;
  // "%08lx: " (up to 16 digits on 64-bit) + 16 * "xx " + 16 characters.
  char row[32 + kRow * 3 + kRow + 1];
  // Advancing by the row's own count keeps start <= length, so the loop
  // cannot overflow even for a length close to INT_MAX.
  int count = 0;
  // For length 20, start runs 0, 16, 20 and count is 16, then 4.
  for (int start = 0; start < length; start += count) {
    const unsigned char* group = bytes + start;
    count = length - start < kRow ? length - start : kRow;
    int pos = std::snprintf(
        row, sizeof row, "%08lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(group)));
    // Missing bytes are padded with blanks of the same width, so the character column lines up in
    // a short last row.
    for (int i = 0; i < kRow; ++i) {
      if (i < count) {
        pos += std::snprintf(row + pos, sizeof row - pos, "%02x ", group[i]);
      } else {
        std::memcpy(row + pos, "   ", 3);
        pos += 3;
      }
    }
    for (int i = 0; i < count; ++i) {
      // The bytes are unsigned, which isprint requires for values above 127.
      row[pos++] = std::isprint(group[i]) ? static_cast<char>(group[i]) : '.';
    }
    row[pos] = '\0';
    // The row goes in as an argument, not as the format, so a '%' among the dumped characters is
    // printed as is.
    reportArgs(XDBG_INFO, XDBG_LEVEL_BITS, "%s\n", 0, row);
  }
}

int XDbgSetLevelFlags(int level, int bits) {
  if (!validLevel(level)) return 0;
  Settings& s = settings();
  int previous = s.bits[level];
  if (bits != -1) {
    s.bits[level] = bits;
    s.changed = 1;
  }
  return previous;
}

FILE* XDbgSetLevelStream(int level, FILE* pStream) {
  if (!validLevel(level)) return nullptr;
  Settings& s = settings();
  FILE* previous = s.streams[level];
  // Null is a valid setting that silences stream output, so querying needs its own marker value.
  if (pStream != XDBG_STREAM_QUERY) s.streams[level] = pStream;
  return previous;
}

int XDbgSetAll(int bits, FILE* pStream) {
  // Stops before the assertion level. Passing -1 or XDBG_STREAM_QUERY leaves the bits or the
  // streams unchanged.
  for (int level = XDBG_INFO; level <= XDBG_ERROR; ++level) {
    XDbgSetLevelFlags(level, bits);
    XDbgSetLevelStream(level, pStream);
  }
  return 1;
}

int XDbgSetBufferSize(int size) {
  Settings& s = settings();
  int previous = s.buffer_size;
  // The lower limit guarantees room for the fixed failure message and keeps size - 1 a valid
  // index.
  s.buffer_size = size > XDBG_MIN_BUFFER_SIZE ? size : XDBG_MIN_BUFFER_SIZE;
  return previous;
}

XDbgHook XDbgSetHook(XDbgHook pHook) {
  XDbgHook previous = settings().hook;
  settings().hook = pHook;
  return previous;
}

XDbgHookEx XDbgSetHookEx(XDbgHookEx pHook) {
  XDbgHookEx previous = settings().hook_ex;
  settings().hook_ex = pHook;
  return previous;
}

const char* XDbgFileNamePart(const char* pszPath) {
  if (pszPath == nullptr) return nullptr;
  // The order of separators decides, not their position: "a\\b/c" gives "b/c", because the
  // backslash is tried first.
  for (const char* sep = "\\/:"; *sep != '\0'; ++sep) {
    const char* p = std::strrchr(pszPath, *sep);
    if (p != nullptr) return p + 1;
  }
  return pszPath;
}

int XDbgMessageBox(int level, const char* pszFile, const char* pszLine, const char* pszText) {
  char text[kPromptTextSize];
  const char* name = validLevel(level) ? kLevelNames[level] : "Report";
  const char* file = pszFile != nullptr ? XDbgFileNamePart(pszFile) : "<file unknown>";
  const char* line = pszLine != nullptr ? pszLine : "<line unknown>";
  // A long report is cut to 1023 characters plus the terminator, and the cut text is still shown;
  // only a negative result switches to the failure message.
  int n = std::snprintf(text, sizeof text, "Debug %s!\n\nFile: %s\nLine: %s\n\n%s\n\n", name, file,
                        line, pszText != nullptr ? pszText : "");
  return XDbgPrompt(kPromptTitle, n < 0 ? kFormatFailed : text);
}

int XDbgPrompt(const char* pszTitle, const char* pszText) {
  std::fprintf(stderr, "*** %s ***\n\n%s\n\n<Abort> <Retry> <Ignore> ? ",
               pszTitle != nullptr ? pszTitle : "", pszText != nullptr ? pszText : "");
  std::fflush(stderr);
  int answer = std::getchar();
  std::fprintf(stderr, "****************************\n");
  std::fflush(stderr);
  // End of input becomes 0 and so counts as Ignore, which lets a run without a terminal continue.
  // Upper-case answers work too.
  switch (answer == EOF ? 0 : std::tolower(answer)) {
    case 'a':
      // exit runs the atexit handlers and flushes open streams before the process ends.
      std::exit(3);
    case 'r':
      return XDBG_ANSWER_RETRY;
    default:
      return XDBG_ANSWER_IGNORE;
  }
}
