// The scanner's token codes, which programs see only in the "unmatched
// token" message and hosts in the keyword records, and the loading of
// program files.
#include "assets/lib/q/qscan.h"

#include <string>
#include <vector>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qinterp.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace {

class QScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSymbolsInit();
    q_ = QCreate();
    ASSERT_NE(q_, nullptr);
  }
  void TearDown() override { QDestroy(q_); }

  // Codes of every token of a text, up to and including the end token.
  std::vector<int> codes(const char* pszText) {
    QScanner* s = &q_->scanner;
    EXPECT_TRUE(QScanLoadText(s, pszText));
    std::vector<int> out;
    do {
      QScanNext(s);
      out.push_back(s->token);
    } while (s->token != kQTokEnd && out.size() < 100);
    QScanRelease(s);
    return out;
  }

  QInterpreter* q_ = nullptr;
};

TEST_F(QScanTest, OperatorsTakeTheLongestSpelling) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"+ - / * = ( ) < > == != <> <= >=", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 900}},
      {"&& || ! & | ^ ~ >> << ++ --", {14, 15, 16, 22, 23, 24, 25, 26, 27, 28, 29, 900}},
      {"+= -= *= /= &= |= ^= >>= <<= [ ] , ;",
       {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 100, 901, 900}},
      // Run together: each operator takes as many characters as it can.
      {"<<<=>>>=<=>!==+++---=&&&||=",
       {27, 12, 26, 13, 12, 9, 11, 5, 28, 1, 29, 31, 14, 22, 15, 5, 900}},
      {"a<>b", {50, 11, 50, 900}},
      {"x<<=2", {50, 38, 200, 900}},
      // Comments: "/*/" is a whole one; a block comment may run to the end.
      {"a/*/b //c\nd /* e", {50, 50, 50, 900}},
      {"1/2/=3", {200, 3, 200, 33, 200, 900}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(c.text), c.codes) << c.text;
}

TEST_F(QScanTest, NamesResolveToKeywordsVariablesOrUnknownNames) {
  struct Case {
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"AND OR NOT DOCASE CASE ENDCASE OTHERWISE BREAK BAND BOR BXOR BNOT",
       {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 900}},
      {"VOID INTEGER INT BOOL STRING FLOAT DOUBLE DATE TIME SHORT CHAR",
       {51, 52, 52, 52, 53, 54, 54, 55, 56, 57, 58, 900}},
      {"MOD IIF IF ELSE ENDIF REPEAT UNTIL FOR NEXT",
       {300, 303, 304, 305, 306, 307, 308, 309, 310, 900}},
      {"FUNCTION RETURN ENDFUNCTION IMPORT FROM ALL", {400, 401, 402, 403, 404, 405, 900}},
      {"DECLARE AUTO CONSTANT CONST POINTER REFERENCE TYPEDEF EXPORT",
       {70, 70, 71, 71, 72, 73, 75, 76, 900}},
      {"PRINT INPUT LEN", {211, 211, 251, 900}},
      // Keywords in any case; variables only as written.
      {"endif EndIf ENDIF print", {306, 306, 306, 211, 900}},
      {"pi true TRUE Pi _x x_1", {201, 201, 50, 50, 50, 50, 900}},
  };
  for (const Case& c : cases) EXPECT_EQ(codes(c.text), c.codes) << c.text;
}

TEST_F(QScanTest, ConstantsCarryTheirTypeCode) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {
      {"017", Q_TYPE_INT},      {"$1F", Q_TYPE_INT},         {"%101", Q_TYPE_INT},
      {".5", Q_TYPE_DOUBLE},    {"12:30", Q_TYPE_TIME},      {"1.2:3", Q_TYPE_TIME},
      {"1:2.3", Q_TYPE_DOUBLE}, {"29.09.2016", Q_TYPE_DATE}, {"\"ab\"", Q_TYPE_CHAR},
      {"'A'", Q_TYPE_SHORT},
  };
  for (const Case& c : cases) {
    QScanner* s = &q_->scanner;
    ASSERT_TRUE(QScanLoadText(s, c.text));
    QScanNext(s);
    EXPECT_EQ(s->token, kQTokConstant) << c.text;
    EXPECT_EQ(s->constant.type, c.type) << c.text;
    QScanRelease(s);
  }
}

TEST_F(QScanTest, OnlyAReadableProgramFileLoads) {
  quorvi::testing::TempDir tmp;
  const std::string program = "FUNCTION VOID main(VOID) ENDFUNCTION;";
  // 32767 characters fit the buffer; one more does not.
  std::string full = program + std::string(32767 - program.size(), ' ');
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {tmp.Write("full.q", full), 1},
      {tmp.Write("long.q", full + " "), 0},
      {tmp.File("missing.q"), 0},
      {tmp.path(), 0},  // a directory opens but cannot be read
  };
  for (const Case& c : cases) {
    QInterpreter* q = QCreate();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(QRunFile(q, c.path.c_str(), 0), c.result) << c.path;
    char error[256] = "x";
    QGetError(q, error, sizeof error);
    EXPECT_STREQ(error, "") << c.path << ": a load failure makes no error report";
    QDestroy(q);
  }
}

}  // namespace
