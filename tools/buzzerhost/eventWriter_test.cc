// Event lines stay one valid JSON object whatever text a configuration
// file, its name or a device brings.
#include "tools/buzzerhost/eventWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/common/document/document.h"
#include "tools/common/safeText.h"

namespace quorvi {
namespace buzzerhost {
namespace {

TEST(EventLineTest, HostileTextsStayOneValidLine) {
  const std::string texts[] = {
      "caf\xe9",  // not UTF-8 (a file name from another system)
      "a\x01"
      "b\x7f",                     // control characters
      "line\nbreak\rreturn\ttab",  // the line must stay one line
      "\"quoted\" \\back\\",
      "]]><script>alert(1)</script>",
      "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",  // valid UTF-8 is kept
      std::string(10000, 'x') + "\xff",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    std::ostringstream out;
    EventPrinter printer(out);
    printer.print(EventLine("reload").text("config", text).number("n", -7).null("reason"));
    const std::string line = out.str();
    ASSERT_EQ(line.size() - 1, line.find('\n'));
    BSONBuilder parsed;
    ASSERT_TRUE(parsed.fromJSON(line.c_str()).ok()) << line;
    const BSONObject doc = parsed.toObject(false);
    EXPECT_EQ("reload", doc.getString("event", std::string()));
    EXPECT_EQ(tools::validUtf8(text), doc.getString("config", std::string()));
    EXPECT_EQ(-7, doc.getInt32("n", 0));
  }
}

TEST(EventPrinterTest, AClosedOutputIsSaidOnce) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EventPrinter printer(out);
  int closings = 0;
  printer.setOnClosed([&] { ++closings; });
  printer.print(EventLine("poll"));
  printer.print(EventLine("poll"));
  EXPECT_TRUE(printer.closed());
  EXPECT_EQ(1, closings);
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
