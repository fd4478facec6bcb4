// Fuzz target: the string utilities on outside text. The input is split at
// its first two NUL bytes into a text, a separator or pattern and a third
// part; each splitting, URL, host:port and wildcard helper runs on them.
// The wildcard match must agree with the match of the text's upper-cased
// copy when case does not count.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/lib/qstd/qpath.h"
#include "assets/lib/qstd/qsplit.h"
#include "assets/lib/qstd/qstring.h"
#include "testing/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\0');
  const std::string text = input.substr(0, a);
  const size_t b = a == std::string::npos ? a : input.find('\0', a + 1);
  const std::string second =
      a == std::string::npos ? std::string() : input.substr(a + 1, b - a - 1);
  const std::string third = b == std::string::npos ? std::string() : input.substr(b + 1);
  const char sep = second.empty() ? ',' : second[0];
  const char quote = third.empty() ? '"' : third[0];

  const bool cs = qstd::matchWildcard(text.c_str(), second.c_str(), true);
  const bool ci = qstd::matchWildcard(text.c_str(), second.c_str(), false);
  QUORVI_FUZZ_CHECK(!cs || ci, "a case-sensitive match is also a match ignoring case");
  QUORVI_FUZZ_CHECK(
      ci == qstd::matchWildcard(qstd::toUpper(text).c_str(), qstd::toUpper(second).c_str(), true),
      "a match ignoring case is the match of the upper-cased texts");

  if (!second.empty()) {
    const int fields = qstd::countFields(text, second, false);
    const int merged = qstd::countFields(text, second, true);
    for (int n = 1; n <= fields + 1 && n <= 64; ++n) (void)qstd::getField(text, second, n, false);
    for (int n = 1; n <= merged + 1 && n <= 64; ++n) (void)qstd::getField(text, second, n, true);
    (void)qstd::replaceAll(text, second, third);
    std::string head, tail;
    (void)qstd::splitFirst(head, tail, text.c_str(), second.c_str());
    (void)qstd::between(text, second, third);
  }
  const int separated = qstd::countSeparated(text, sep, quote);
  for (int n = 0; n <= separated && n <= 64; ++n) (void)qstd::getQuotedField(text, sep, n, quote);
  size_t pos = 0;
  (void)qstd::nextToken(text, sep, quote, &pos);
  QUORVI_FUZZ_CHECK(pos <= text.size(), "nextToken stops within the text");

  std::string scheme, user, password, host, path;
  int port = -1;
  (void)qstd::parseUrl(text, scheme, user, password, host, port, path);
  int hostPort = -1;
  std::string h;
  (void)qstd::parseHostPort(text, h, hostPort);
  (void)qstd::isIPv4(text.c_str());
  (void)qstd::isNumberInRange(text.c_str(), int32_t{-5}, int32_t{70000});
  (void)qstd::parentDirectory(text);
  (void)qstd::extension(text);
  (void)qstd::joinPath(text, second);
  return 0;
}
