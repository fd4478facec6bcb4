// printf-style formatting into a std::string of whatever length the text
// needs, for the document model's text forms and messages.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONTEXT_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONTEXT_H_

#include <string>

namespace quorvi {

std::string formatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONTEXT_H_
