// Splitting and searching texts: separated fields (plain, merged or quoted),
// replacement, and URL splitting. Free functions in namespace qstd.
#ifndef QUORVI_ASSETS_LIB_QSTD_QSPLIT_H_
#define QUORVI_ASSETS_LIB_QSTD_QSPLIT_H_

#include <cstddef>
#include <string>

namespace qstd {

// merge false: separators + 1; merge true: the non-empty fields. 0 for an
// empty text, 1 for an empty separator.
int countFields(const std::string& text, const std::string& separator, bool merge);
// The n-th field (from 1) as countFields counts them; empty when missing.
std::string getField(const std::string& text, const std::string& separator, int n, bool merge);
// 1 + the separators that stand outside quotes; 0 for an empty text.
int countSeparated(const std::string& text, char separator, char quote);
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);
// Splits at the first separator: true with head and tail; otherwise head is
// the whole text, tail stays untouched and the result is false.
bool splitFirst(std::string& head, std::string& tail, const char* text, const char* separator);
// The text between the first opening text and the first closing text after it.
std::string between(const std::string& text, const std::string& open, const std::string& close);
// The first token of text up to a separator outside quotes, trimmed (unless
// the separator is white space), unquoted and with doubled quotes made single;
// *pos receives the offset where the scan stopped. Empty when pos is null.
std::string nextToken(const std::string& text, char separator, char quote, size_t* pos);
// The n-th token of text as nextToken reads them; empty when missing.
std::string getQuotedField(const std::string& text, char separator, int n, char quote);
// scheme://user:password@host:port/path; parts that are not there leave their
// output untouched. Always true.
bool parseUrl(const std::string& url, std::string& scheme, std::string& user, std::string& password,
              std::string& host, int& port, std::string& path);
bool parseHostPort(const std::string& url, std::string& host, int& port);

}  // namespace qstd

#endif  // QUORVI_ASSETS_LIB_QSTD_QSPLIT_H_
