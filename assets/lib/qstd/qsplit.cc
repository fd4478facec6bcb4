/*
 * Splits delimited text into fields, replaces and extracts parts of it, and takes URLs apart.
 * Plain fields are counted and fetched by the tesskit text routines. Quoted fields go through
 * nextToken, which getQuotedField calls repeatedly on a shrinking copy of the text; countSeparated
 * applies the same rule that a separator inside quotes does not split. parseUrl uses splitFirst
 * for its colon pairs and relies on it leaving the tail alone when there is no colon.
 */
#include "assets/lib/qstd/qsplit.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/lib/qstd/qstring.h"
#include "assets/lib/tesskit/xtext.h"

namespace qstd {

namespace {

// The cast matters: isspace is undefined for negative values, which a signed char can hold.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Field buffer of getField: 4096 characters, or the text's length + 1.
const size_t kFieldBuffer = 4096;

}  // namespace

int countFields(const std::string& text, const std::string& separator, bool merge) {
  // merge chooses between token and field routines as it does in getField, so a count fits the
  // field numbers only when both get the same flag.
  return merge ? StrCountTokens(text.c_str(), separator.c_str())
               : StrCountFields(text.c_str(), separator.c_str());
}

std::string getField(const std::string& text, const std::string& separator, int n, bool merge) {
  if (n < 1) return std::string();
  // No field is longer than the text, so length + 1 holds any of them with its terminator.
  std::vector<char> buf(text.size() + 1 > kFieldBuffer ? text.size() + 1 : kFieldBuffer);
  int size = static_cast<int>(buf.size());
  if (merge) StrGetToken(buf.data(), size, text.c_str(), separator.c_str(), n);
  else StrGetField(buf.data(), size, text.c_str(), separator.c_str(), n);
  return buf.data();
}

int countSeparated(const std::string& text, char separator, char quote) {
  if (text.empty()) return 0;
  int count = 1;
  int quotes = 0;
  for (char c : text) {
    // An odd number of quotes so far means the separator is inside quotes: a,"b,c",d counts 3. A
    // doubled quote adds two and leaves the state unchanged.
    if (c == quote) ++quotes;
    else if (c == separator && quotes % 2 == 0) ++count;
  }
  return count;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty search text would match at start again and again without moving on.
  if (from.empty()) return text;
  std::string out;
  size_t start = 0;
  // Continues behind each match, so inserted text is not searched: "aaa" with "aa" replaced by "b"
  // gives "ba".
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start, std::string::npos);
  return out;
}

bool splitFirst(std::string& head, std::string& tail, const char* text, const char* separator) {
  // tail stays untouched when there is no separator. text must not lie in head, because at is
  // still read after head is written.
  const char* at = std::strstr(text, separator);
  if (at == nullptr) {
    head = text;
    return false;
  }
  head.assign(text, at);
  tail = at + std::strlen(separator);
  return true;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  size_t a = text.find(open);
  if (a == std::string::npos) return std::string();
  a += open.size();
  // Searched from behind the opening mark, so both marks may be the same text.
  size_t b = text.find(close, a);
  if (b == std::string::npos) return std::string();
  return text.substr(a, b - a);
}

std::string nextToken(const std::string& text, char separator, char quote, size_t* pos) {
  if (pos == nullptr) return std::string();
  size_t stop = 0;
  int quotes = 0;
  for (; stop < text.size(); ++stop) {
    if (text[stop] == quote) ++quotes;
    else if (text[stop] == separator && quotes % 2 == 0) break;
  }
  std::string token = text.substr(0, stop);
  // Blanks around a token are dropped unless the separator is itself white space. The outer quotes
  // go next and doubled quotes become single last, so "a ""b""" ends as a "b".
  if (!isSpace(separator)) token = trim(token);
  // The size test keeps a lone quote from passing as both ends of a pair.
  if (token.size() > 1 && token.front() == quote && token.back() == quote)
    token = token.substr(1, token.size() - 2);
  token = replaceAll(token, std::string(2, quote), std::string(1, quote));
  *pos = stop;
  return token;
}

std::string getQuotedField(const std::string& text, char separator, int n, char quote) {
  if (text.empty()) return std::string();
  std::string rest = text;
  std::string token;
  int taken = 0;
  while (taken < n) {
    size_t pos = 0;
    token = nextToken(rest, separator, quote, &pos);
    ++taken;
    if (!isSpace(separator))
      while (pos < rest.size() && isSpace(rest[pos])) ++pos;
    // The text has run out; if fewer than n fields were taken, the result is empty.
    if (pos >= rest.size()) break;
    if (rest[pos] != separator) return std::string();
    rest.erase(0, pos + 1);
  }
  return taken == n ? token : std::string();
}

bool parseUrl(const std::string& url, std::string& scheme, std::string& user, std::string& password,
              std::string& host, int& port, std::string& path) {
  std::string rest = url;
  size_t at = rest.find("//");
  if (at != std::string::npos) {
    scheme = rest.substr(0, at);
    rest.erase(0, at + 2);
  }
  at = rest.find('@');
  if (at != std::string::npos) {
    std::string info = rest.substr(0, at);
    rest.erase(0, at + 1);
    splitFirst(user, password, info.c_str(), ":");
  }
  at = rest.find('/');
  if (at != std::string::npos) {
    path = rest.substr(at);
    rest.erase(at);
  }
  std::string portText;
  // port changes only when text follows the colon, so a caller can set a default beforehand. Text
  // without a leading number gives 0.
  if (splitFirst(host, portText, rest.c_str(), ":") && !portText.empty())
    port = static_cast<int>(std::strtol(portText.c_str(), nullptr, 10));
  return true;
}

bool parseHostPort(const std::string& url, std::string& host, int& port) {
  std::string scheme, user, password, path;
  return parseUrl(url, scheme, user, password, host, port, path);
}

}  // namespace qstd
