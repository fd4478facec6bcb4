/*
 * Checks the name tables behind the message codes and the functions that build, check and parse
 * message lines. The table tests compare complete contents, while the line tests build from a
 * fixed sender or parse literal lines. Much of the rest probes limits: buffers too small for the
 * line, lines and words one character over the allowed length, and numbers beyond 32 bits. The
 * sender is process-wide state, so the fixture sets it again before each line test.
 */
#include "assets/lib/valtable/msgline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/lib/valtable/msgnames.h"
#include "assets/lib/valtable/valtable.h"

namespace {

using Pairs = std::vector<std::pair<std::string, int32_t>>;

// Copies a table up to its entry with code 0, so the table must end with one.
Pairs TableOf(const MsgName* table) {
  Pairs out;
  for (const MsgName* p = table; p->code != 0; ++p) out.emplace_back(p->name, p->code);
  return out;
}

// Compares names, codes, order and length at once, so adding, removing or moving a table entry has
// to be repeated here. The lists stand in extra parentheses because the macro would otherwise
// split its arguments at the commas inside the braces.
TEST(MsgNames, TablesInOrder) {
  EXPECT_EQ((Pairs{{"WINCLIENT", 1}, {"SLAVE", 2}, {"MASTER", 3}, {"UNIXCLIENT", 4}}),
            TableOf(MsgKinds));
  // Table order is not numeric order: 205 to 207 stand before 200 here, and the comparison keeps
  // it that way.
  EXPECT_EQ((Pairs{{"LOGON", 1},
                   {"LOGOFF", 2},
                   {"GET_SERVERNAME", 3},
                   {"GET_PROTOCOLVERSION", 4},
                   {"GET_NETCFG_INFO", 5},
                   {"UPS_GET_SAMPLE", 100},
                   {"UPS_RAW_COMMAND", 101},
                   {"UPS_RAW_REQUEST", 102},
                   {"UPS_RAW_TESTCHECK", 103},
                   {"UPS_GETFUNCTIONINFO", 104},
                   {"UPS_GET_STRING", 205},
                   {"DBG_UNIT_TEST", 206},
                   {"UPS_IS_INITIALIZED", 207},
                   {"UPS_GET_VALUE", 200},
                   {"UPS_GET_EXTVALUE", 204},
                   {"UPS_GET_TESTRESULT", 201},
                   {"UPS_GET_VITALDATA", 202},
                   {"UPS_GET_INFO", 203},
                   {"UPS_EXE_COMMAND", 500},
                   {"UPS_GET_COMMANDRESULT", 501},
                   {"UPS_SET_VALUE", 300},
                   {"UPS_BUZZER", 400},
                   {"UPS_INVERTER", 401},
                   {"UPS_TEST", 402},
                   {"UPS_SHUTDOWN", 403},
                   {"UPS_RESTORE", 404},
                   {"UPS_SHUTDOWNRESTORE", 405},
                   {"READ_NETFILE", 700},
                   {"SEND_NETFILE", 701},
                   {"READ_MIME_NETFILE", 702},
                   {"SEND_MIME_NETFILE", 703},
                   {"UPDATE_TERMINS", 761},
                   {"SHUTDOWN_SYSTEM", 900},
                   {"SHUTDOWN_WITH_UPS", 901},
                   {"RET_ERROR", 1000},
                   {"RET_OKAY", 1001}}),
            TableOf(MsgCommands));
  EXPECT_EQ((Pairs{{"SELF_TEST", 1},
                   {"BATTERY_TEST", 2},
                   {"FULL_TEST", 3},
                   {"CUSTOM_TEST", 4},
                   {"CANCEL_TEST", 50},
                   {"BYPASS_TEST", 51},
                   {"BATTVOLT_VALUE", 5},
                   {"TEMPERATURE_VALUE", 6},
                   {"COPY_DATALOG", 710},
                   {"COPY_DATALOG2", 711},
                   {"COPY_TEXTLOG", 720},
                   {"COPY_TERMINS", 730},
                   {"COPY_CUSTOMFILE", 770},
                   {"COPY_UPSTYPFILE", 780},
                   {"COPY_UPSCFGFILE", 781},
                   {"COPY_UPSTOOLCFGFILE", 782},
                   {"COPY_UPSTYPPART", 783},
                   {"READ_NETFILE_CHUNK", 750},
                   {"SEND_NETFILE_CHUNK", 760},
                   {"ON", 7},
                   {"OFF", 8},
                   {"UPSDB_VERSION", 9},
                   {"MSGDB_VERSION", 10},
                   {"SERVERTIME", 12}}),
            TableOf(MsgParams));
}

TEST(MsgNames, Lookups) {
  // Filled beforehand, so that the empty text for the unknown code 999 is seen to be written and
  // not left over.
  char buf[MSG_LINE_SIZE] = "junk";
  EXPECT_STREQ("", MsgCodeName(buf, MsgCommands, 999));
  EXPECT_STREQ("UPS_GET_INFO", MsgCodeName(buf, MsgCommands, 203));
  EXPECT_EQ(1001, MsgNameCode(MsgCommands, "RET_OKAY"));
  // Name lookup is case-sensitive.
  EXPECT_EQ(0, MsgNameCode(MsgCommands, "ret_okay"));
  char small[4];
  // Four bytes hold "UPS" and the terminator; the rest of the name is cut.
  EXPECT_STREQ("UPS", MsgCodeNameBounded(small, sizeof small, MsgCommands, 203));
}

class MsgLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kind 3 is MASTER, so lines built in these tests start with "MASTER 5" unless a test changes
    // the sender, as Builders does.
    MsgSetKind(3);
    MsgSetNumber(5);
  }
};

TEST_F(MsgLineTest, Builders) {
  char buf[MSG_LINE_SIZE];
  EXPECT_STREQ("MASTER 5 UPS_GET_VALUE [SELF_TEST]", MsgBuildHeader(buf, 200, 1));
  EXPECT_STREQ("MASTER 5 UPS_GET_VALUE", MsgBuildHeader(buf, 200, 0));
  EXPECT_STREQ("MASTER 5 UPS_GET_INFO [12]", MsgBuildWithNumber(buf, 203, 12));
  EXPECT_STREQ("MASTER 5 RET_ERROR [7] [ok] ", MsgBuild(buf, 1000, 0, "%d %s", 7, "ok"));
  // Runs of spaces between the formats count as one.
  EXPECT_STREQ("MASTER 5 RET_OKAY [ON] [1] [x] ", MsgBuild(buf, 1001, 7, "  %d   %s ", 1, "x"));
  // Without formats the line still ends in the space that separates header and items, unlike the
  // result of MsgBuildHeader.
  EXPECT_STREQ("MASTER 5 LOGON ", MsgBuild(buf, 1, 0, ""));
  MsgSetKind(0);
  // Kind 0 has no name, which leaves the space in front of the number.
  EXPECT_STREQ(" 5 LOGON", MsgBuildHeader(buf, 1, 0));
}

TEST_F(MsgLineTest, BoundedBuildersNeverOverrun) {
  const std::string big(3000, 'q');
  char buf[40];
  std::memset(buf, '#', sizeof buf);
  ASSERT_NE(nullptr, MsgBuildBounded(buf, 20, 1000, 0, "%s", big.c_str()));
  // The header and its space take 19 characters, so the terminator fills the 20th byte, none of
  // the item fits, and buf[20] keeps its '#'.
  EXPECT_STREQ("MASTER 5 RET_ERROR ", buf);
  EXPECT_EQ('#', buf[20]);
  char line[MSG_LINE_SIZE];
  std::memset(line, '#', sizeof line);
  MsgBuild(line, 1000, 0, "%s", big.c_str());
  // The unbounded name cuts as well: 3000 characters of item fill the line buffer up to its
  // terminator.
  EXPECT_EQ(MSG_LINE_SIZE - 1, static_cast<int>(std::strlen(line)));
  // A buffer may end in the middle of the header: 7 bytes hold "MASTER" and 4 bytes hold "MAS".
  EXPECT_STREQ("MASTER", MsgBuildHeaderBounded(buf, 7, 200, 1));
  EXPECT_STREQ("MAS", MsgBuildWithNumberBounded(buf, 4, 200, 1));
  // A size of 0 or a null buffer leaves no room even for a terminator, so the result is null and
  // not an empty text.
  EXPECT_EQ(nullptr, MsgBuildHeaderBounded(buf, 0, 200, 1));
  EXPECT_EQ(nullptr, MsgBuildBounded(nullptr, 10, 200, 1, "%d", 1));
}

TEST_F(MsgLineTest, CheckAndParse) {
  struct Case {
    std::string line;
    int ok;
  };
  const std::string w40(40, 'K'), w41(41, 'K');
  // The part up to '[' has 19 characters, then come 979 times 'x' and the bracket: 999 in all, the
  // longest line that passes. One more character makes tail1000 fail.
  const std::string tail999 = "MASTER 5 RET_OKAY [" + std::string(999 - 20, 'x') + "]";
  const std::string tail1000 = tail999 + "]";
  ASSERT_EQ(999u, tail999.size());
  // The pairs with w40 and w41 test the word limit from both sides, for the kind name and for the
  // command. "MASTER 5" fails because it has no second space.
  const Case cases[] = {
      {"MASTER 5 UPS_GET_VALUE [SELF_TEST]", 1},
      {"MASTER 5 UPS_GET_VALUE", 1},
      {w40 + " 5 LOGON", 1},
      {w41 + " 5 LOGON", 0},
      {"MASTER 5 " + w40, 1},
      {"MASTER 5 " + w41, 0},
      {"MASTER 5", 0},
      {"MASTER", 0},
      {"", 0},
      {tail999, 1},
      {tail1000, 0},
      {std::string(1500, 'a'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, MsgCheck(c.line.c_str())) << c.line.substr(0, 60);
  EXPECT_EQ(0, MsgCheck(nullptr));

  // No expected result is -1, so an output that was never written shows up.
  int32_t kind = -1, number = -1, command = -1;
  ASSERT_EQ(1, MsgParse("SLAVE 17 UPS_GET_INFO [x] ", &kind, &number, &command));
  EXPECT_EQ(2, kind);
  EXPECT_EQ(17, number);
  EXPECT_EQ(203, command);
  EXPECT_EQ(0, MsgParse(tail1000.c_str(), &kind, &number, &command));
  // A line that passes the check is parsed; what it lacks reads as 0.
  struct Parsed {
    const char* line;
    int32_t kind, number, command;
  };
  // Without digits the command is not read either, so "SLAVE x UPS_GET_INFO" gives 0 for both. In
  // "12LOGON" the number ends at the 'L' and the command starts there. 4294967297 is 2^32 + 1 and
  // must saturate; keeping its low 32 bits would give 1.
  const Parsed parsed[] = {
      {"SLAVE x UPS_GET_INFO", 2, 0, 0},
      {"SLAVE 12LOGON x", 2, 12, 1},
      {"MASTER 4294967297 LOGON", 3, INT32_MAX, 1},
      {"MASTER -4294967297 LOGON", 3, INT32_MIN, 1},
  };
  for (const Parsed& p : parsed) {
    SCOPED_TRACE(p.line);
    // Reset for each line, so that results of the previous one cannot satisfy the checks.
    kind = number = command = -1;
    ASSERT_EQ(1, MsgParse(p.line, &kind, &number, &command));
    EXPECT_EQ(p.kind, kind);
    EXPECT_EQ(p.number, number);
    EXPECT_EQ(p.command, command);
  }
  EXPECT_EQ(2, MsgGetKindCode("SLAVE x UPS_GET_INFO"));
  EXPECT_EQ(4, MsgGetKindCode("UNIXCLIENT 9 LOGOFF"));
  EXPECT_EQ(9, MsgGetNumberOf("UNIXCLIENT 9 LOGOFF"));
  EXPECT_EQ(2, MsgGetCommand("UNIXCLIENT 9 LOGOFF"));
  EXPECT_EQ(0, MsgGetCommand("UNIXCLIENT 9 NOPE"));
  // The kind name is one character too long, so the line fails the check and the getter returns 0.
  EXPECT_EQ(0, MsgGetKindCode((w41 + " 9 LOGOFF").c_str()));
}

TEST_F(MsgLineTest, Items) {
  char buf[MSG_LINE_SIZE] = "junk";
  const char* line = "MASTER 5 RET_OKAY [a] [b] ";
  EXPECT_STREQ("a", MsgGetItem(buf, line, 1));
  EXPECT_STREQ("b", MsgGetItem(buf, line, 2));
  // A missing item and the item number 0 both give the empty text, not null; null is kept for a
  // missing buffer or line.
  EXPECT_STREQ("", MsgGetItem(buf, line, 3));
  EXPECT_STREQ("", MsgGetItem(buf, line, 0));
  // An item without its closing bracket runs to the end of the line.
  EXPECT_STREQ("open end", MsgGetItem(buf, "X 1 Y [open end", 1));
  char small[4];
  std::memset(small, '#', sizeof small);
  // Four bytes take three characters of the item and the terminator.
  EXPECT_STREQ("abc", MsgGetItemBounded(small, 3 + 1, "X 1 Y [abcdefgh]", 1));
  EXPECT_EQ(nullptr, MsgGetItemBounded(nullptr, 4, line, 1));
  EXPECT_EQ(nullptr, MsgGetItemBounded(small, 4, nullptr, 1));
  EXPECT_EQ(nullptr, MsgGetItemBounded(small, 0, line, 1));
  // An item longer than the line buffer is cut, not written past it.
  const std::string longItem = "X 1 Y [" + std::string(5000, 'i') + "]";
  EXPECT_EQ(MSG_LINE_SIZE - 1, static_cast<int>(std::strlen(MsgGetItem(buf, longItem.c_str(), 1))));

  // SERVERTIME has code 12 in MsgParams; a line without items gives 0.
  EXPECT_EQ(12, MsgGetParamCode("MASTER 5 UPS_GET_VALUE [SERVERTIME]"));
  EXPECT_EQ(0, MsgGetParamCode("MASTER 5 UPS_GET_VALUE"));
  EXPECT_EQ(-42, MsgGetItemNumber("MASTER 5 UPS_GET_VALUE [-42]"));
  // Numbers beyond 32 bits saturate on every machine.
  EXPECT_EQ(INT32_MAX, MsgGetItemNumber("MASTER 5 UPS_GET_VALUE [4294967297]"));
  EXPECT_EQ(INT32_MIN, MsgGetItemNumber("MASTER 5 UPS_GET_VALUE [-4294967297]"));
  EXPECT_EQ(0, MsgGetItemNumber("MASTER 5 UPS_GET_VALUE [x]"));
}

TEST_F(MsgLineTest, ItemIdsByNumberOrValueName) {
  // Item names are resolved through the value table, which the fixture does not set up, so this
  // test creates and releases it itself.
  VTBInit();
  ASSERT_EQ(1, VTBInsertNode(0x2032, VTB_LONG, 4, nullptr, "BattVolt"));
  EXPECT_EQ(0x2032, MsgGetItemId("MASTER 5 UPS_GET_VALUE [BattVolt]"));
  // A nonzero number is returned as it stands, although the table has no entry 4104.
  EXPECT_EQ(4104, MsgGetItemId("MASTER 5 UPS_GET_VALUE [4104]"));
  // 2^32 saturates to a nonzero value and is returned as the id. If it wrapped to 0, it would be
  // looked up as a name instead.
  EXPECT_EQ(INT32_MAX, MsgGetItemId("MASTER 5 UPS_GET_VALUE [4294967296]"));
  EXPECT_EQ(0, MsgGetItemId("MASTER 5 UPS_GET_VALUE [Nothing]"));
  VTBFree();
}

}  // namespace
