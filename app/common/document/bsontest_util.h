// Test helper: documents from (extended) JSON text.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONTEST_UTIL_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONTEST_UTIL_H_

#include <gtest/gtest.h>

#include "app/common/document/document.h"

namespace quorvi {
namespace testing {

inline BSONObject parseJSON(const char* pszJson) {
  BSONBuilder builder;
  Status status = builder.fromJSON(pszJson);
  EXPECT_TRUE(status.ok()) << status.toString() << " for " << pszJson;
  return builder.toObject(false);
}

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONTEST_UTIL_H_
