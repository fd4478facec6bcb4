#include "assets/lib/valtable/msgoutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "assets/lib/tesskit/xprofile.h"
#include "testing/temp_dir.h"

namespace {

std::vector<std::pair<uint32_t, std::string>> g_sent;

void Record(uint32_t context, const char* text) { g_sent.emplace_back(context, text); }

class MsgOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { g_sent.clear(); }
};

// Runs first: nothing is sent before an output is set.
TEST_F(MsgOutputTest, AWithoutOutputNothingIsSent) {
  EXPECT_EQ(0, MsgSend(1, "x"));
  EXPECT_EQ(0, MsgSendCatalogue(0x00120003));
  EXPECT_EQ(0, MsgSetOutput(nullptr));
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(MsgOutputTest, SendFormatsAndCuts) {
  ASSERT_EQ(1, MsgSetOutput(Record));
  EXPECT_EQ(0, MsgSetOutput(nullptr));  // keeps the output
  EXPECT_EQ(6, MsgSend(7, "%s=%d", "ab", 123));
  const std::string big(3000, 'b');
  EXPECT_EQ(1023, MsgSend(8, "%s", big.c_str()));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(7u, g_sent[0].first);
  EXPECT_EQ("ab=123", g_sent[0].second);
  EXPECT_EQ(1023u, g_sent[1].second.size());
}

TEST_F(MsgOutputTest, CatalogueTexts) {
  quorvi::testing::TempDir dir;
  const std::string path =
      dir.Write("msg.dat",
                "[CUSTOM]\nVersion=1.0.0.0\n[LANGUAGE]\nEnglish\nDeutsch\n"
                "[English]\nm3=Battery %d%%\nm4=plain\n[Deutsch]\nm3=Batterie\n");
  ASSERT_EQ(1, XMsgSetFile(path.c_str()));
  ASSERT_EQ(1, MsgSetOutput(Record));
  // Whatever language the id names, language 1 is used.
  ASSERT_EQ(1, MsgSendCatalogue(0x02AB0003u, 80));
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(0x00AB0000u, g_sent[0].first);
  EXPECT_EQ("Battery 80%", g_sent[0].second);
  EXPECT_EQ(0, MsgSendCatalogue(0x00000009u));

  MsgCatalogueText text;
  ASSERT_EQ(1, MsgGetCatalogueText(4, &text));
  EXPECT_STREQ("plain", text.text);
  EXPECT_EQ(0, MsgGetCatalogueText(4, nullptr));
  // A text the catalogue lacks reads as the empty text.
  ASSERT_EQ(1, MsgGetCatalogueText(99, &text));
  EXPECT_STREQ("", text.text);
  // The catalogue was closed after each use.
  EXPECT_EQ(1, XMsgOpen());
  XMsgClose();
  // Without a catalogue nothing is read.
  const std::string gone = dir.Write("gone.dat", "[CUSTOM]\n");
  ASSERT_EQ(1, XMsgSetFile(gone.c_str()));
  ASSERT_EQ(0, std::remove(gone.c_str()));
  EXPECT_EQ(0, MsgGetCatalogueText(4, &text));
  EXPECT_EQ(0, MsgSendCatalogue(0x00000003u, 80));
}

}  // namespace
