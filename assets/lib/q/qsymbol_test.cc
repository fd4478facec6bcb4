// The shared variable table as the dump shows it: the bucket each name
// hashes to and the value text of every sort of variable.
#include "assets/lib/q/qsymbol.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/lib/q/q.h"
#include "assets/lib/tesskit/xdebug.h"
#include "gtest/gtest.h"

namespace {

// Collects the dump in a global, since the hook is a plain function with no argument that could
// carry the fixture.
std::string g_dump;
int captureDump(int, int, char* pszText, int) {
  g_dump += pszText;
  return 0;
}

class QSymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSymbolsInit();
    q_ = QCreate();
    ASSERT_NE(q_, nullptr);
  }
  // Undoes SetUp in reverse: the interpreter goes before the shared symbol space that was set up
  // ahead of it.
  void TearDown() override {
    QDestroy(q_);
    QSymbolsFree();
  }

  // Sends the debug output to captureDump just for the QDumpVariables call. The old level flags
  // and the old hook are put back in reverse order, so later output does not land in g_dump.
  std::string dump() {
    g_dump.clear();
    XDbgHook old = XDbgSetHook(captureDump);
    int oldBits = XDbgSetLevelFlags(0, 0x01);
    QDumpVariables(QSymbolsGet()->vars);
    XDbgSetLevelFlags(0, oldBits);
    XDbgSetHook(old);
    return g_dump;
  }

  QInterpreter* q_ = nullptr;
};

TEST_F(QSymbolTest, NamesHashToTheMagnitudeOfTheirShiftedXor) {
  // "pi": 'i' ^ ('p' << 1) = 137. Forty 'z' give h = -42: bucket 42, where
  // the unsigned h would give 54.
  const std::string z40(40, 'z');
  EXPECT_EQ(QHashName("pi", Q_VAR_BUCKETS), 137u);
  EXPECT_EQ(QHashName(z40.c_str(), Q_VAR_BUCKETS), 42u);
  EXPECT_EQ(QHashName(z40.c_str(), Q_KEY_BUCKETS), 42u);
  // EXPORT puts the variable in the shared table, the one dump() prints. The program does not
  // declare pi, so its line shows a variable that was there before.
  std::string program = "EXPORT INT " + z40 + " = 3; FUNCTION VOID main(VOID) ENDFUNCTION;";
  ASSERT_EQ(QRunText(q_, program.c_str(), 0), 1);
  std::string text = dump();
  EXPECT_NE(text.find("137: 71 pi double 3.140000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("042: 70 " + z40 + " int 3\n"), std::string::npos) << text;
}

TEST_F(QSymbolTest, DumpWritesTheValueReachedByPointersAndReferences) {
  int32_t host = 42;
  ASSERT_EQ(QRegisterVariable("hv", Q_HOST_INT, &host, 0), 1);
  // dp and sp must show what they point at, while np, which points nowhere, shows (null). s holds
  // 40 characters, of which the dump writes the first 30.
  ASSERT_EQ(QRunText(q_,
                     "EXPORT DOUBLE d = 2.5; EXPORT DOUBLE *dp = &d; EXPORT STRING *np;"
                     "EXPORT STRING s = \"0123456789012345678901234567890123456789\";"
                     "EXPORT STRING *sp = s; EXPORT DOUBLE big = POW(10.0, 300.0);"
                     "FUNCTION VOID main(VOID) ENDFUNCTION;",
                     0),
            1);
  std::string text = dump();
  // 10 to the power 300 takes 301 digits, the point and 6 decimals, 308 characters in all, so 400
  // are enough; resize then cuts the string to the length snprintf returned.
  std::string bigText(400, '\0');
  bigText.resize(snprintf(&bigText[0], bigText.size(), "%f", std::pow(10.0, 300.0)));
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"hv", ": 70 hv int 42\n"},
      {"dp", ": 70 dp double 2.500000\n"},
      {"np", ": 70 np char (null)\n"},
      {"s", ": 70 s char 012345678901234567890123456789\n"},
      {"sp", ": 70 sp char 012345678901234567890123456789\n"},
      {"big", ": 70 big double " + bigText + "\n"},
  };
  for (const Case& c : cases) {
    char bucket[8];
    // The dump pads the bucket to three digits, so bucket 42 is looked for as 042.
    snprintf(bucket, sizeof bucket, "%03u", QHashName(c.name, Q_VAR_BUCKETS));
    EXPECT_NE(text.find(bucket + c.line), std::string::npos) << c.name << "\n" << text;
  }
  // hv was registered with the address of the local host, so it is removed before host goes out of
  // scope.
  QGlobalRemove("hv");
}

}  // namespace
