// The shared variable table as the dump shows it: the bucket each name
// hashes to and the value text of every sort of variable.
#include "assets/lib/q/qsymbol.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qmemory.h"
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

// Locals have no region entries of their own: the frame tells which value
// slots are alive. Each must be reachable exactly as far as its own slot
// reaches, and not at all once its frame is left.
TEST(QLocalsTest, AValueSlotIsAliveAsFarAsItsTypeReachesWhileItsFrameLasts) {
  using Slot = const void* (*)(const QValue&);
  struct Case {
    int type;
    int modifier;
    size_t size;  // bytes alive from the slot on, 0 for none
    Slot slot;
  } cases[] = {
      {Q_TYPE_INT, Q_MOD_PLAIN, 4, [](const QValue& v) -> const void* { return &v.iValue; }},
      {Q_TYPE_DOUBLE, Q_MOD_PLAIN, 8, [](const QValue& v) -> const void* { return &v.dValue; }},
      {Q_TYPE_SHORT, Q_MOD_PLAIN, 2, [](const QValue& v) -> const void* { return &v.sValue; }},
      {Q_TYPE_BYTE, Q_MOD_PLAIN, 1, [](const QValue& v) -> const void* { return &v.bValue; }},
      {Q_TYPE_INT, Q_MOD_POINTER, sizeof(void*),
       [](const QValue& v) -> const void* { return &v.pvValue; }},
      {Q_TYPE_INT, Q_MOD_REFERENCE, 0, [](const QValue& v) -> const void* { return &v.pvValue; }},
  };
  QOwnTables own{};
  int32_t outer = QEnterFrame(&own);
  std::vector<const char*> slots;
  for (const Case& c : cases) {
    std::string name = "v" + std::to_string(slots.size());
    QVariable* v = QAddLocal(&own, name.c_str(), name.size());
    QInitVariable(v, c.type, c.modifier, 0, 0);
    slots.push_back(static_cast<const char*>(c.slot(v->value)));
    EXPECT_EQ(QMemAvail(v->pszName), 0u) << name;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(QMemAvail(slots[i]), c.size) << i;
    if (c.size == 0) continue;
    EXPECT_EQ(QMemAvail(slots[i] + c.size - 1), 1u) << i;
    EXPECT_EQ(QMemAvail(slots[i] + c.size), 0u) << i;  // the field after it
  }
  QLeaveFrame(&own, outer);
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(QMemAvail(slots[i]), 0u) << i;
  QFreeOwnTables(&own);
  QFreeLocalPool(&own);
}

// A frame's generation names its layout: the same names in the same order
// give the same value, whatever came between and wherever the frame
// starts (names resolve by their slot from its start); anything else gives
// another.
TEST(QLocalsTest, TheGenerationOfAFrameIsTheSameForTheSameLayout) {
  QOwnTables own{};
  auto layoutOf = [&own](std::initializer_list<const char*> names) {
    int32_t old = QEnterFrame(&own);
    for (const char* n : names) QAddLocal(&own, n, std::strlen(n));
    uint64_t g = own.frame.generation;
    QLeaveFrame(&own, old);
    return g;
  };
  uint64_t ab = layoutOf({"a", "b"});
  EXPECT_EQ(layoutOf({"a", "b"}), ab);
  EXPECT_NE(layoutOf({"b", "a"}), ab);
  EXPECT_NE(layoutOf({"a"}), ab);
  EXPECT_NE(layoutOf({"a", "b", "c"}), ab);
  EXPECT_NE(layoutOf({}), ab);
  // One slot further down: the same layout.
  int32_t outer = QEnterFrame(&own);
  QAddLocal(&own, "x", 1);
  EXPECT_EQ(layoutOf({"a", "b"}), ab);
  QLeaveFrame(&own, outer);
  EXPECT_EQ(layoutOf({"a", "b"}), ab);
  QFreeOwnTables(&own);
  QFreeLocalPool(&own);
}

}  // namespace
