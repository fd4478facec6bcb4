#include "assets/lib/qstd/qformat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts on both sides of the stack buffer's size, appended after what is
// already there.
TEST(QformatTest, AppendsTextsOfAnyLength) {
  for (size_t n : {0u, 1u, 254u, 255u, 256u, 257u, 5000u}) {
    SCOPED_TRACE(n);
    std::string body(n, 'x');
    std::string out = "head:";
    qstd::appendFormat(out, "%s|%d", body.c_str(), 42);
    EXPECT_EQ(out, "head:" + body + "|42");
    EXPECT_EQ(qstd::formatString("%s|%d", body.c_str(), 42), body + "|42");
  }
}

TEST(QformatTest, NumbersAsPrintfWritesThem) {
  EXPECT_EQ(qstd::formatString("%f", 1.5), "1.500000");
  EXPECT_EQ(qstd::formatString("%lld", -9000000000LL), "-9000000000");
  EXPECT_EQ(qstd::formatString("0x%02X", 10u), "0x0A");
  EXPECT_EQ(qstd::formatString("%s", ""), "");
}

}  // namespace
