// The host interface of the Q interpreter: runs and their results, the
// error report, host functions of every kind, host variables, the shared
// symbol space across interpreters.
#include <cstring>
#include <stdexcept>
#include <string>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qtest_fixture.h"
#include "assets/lib/tesskit/xdebug.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace {

// A reference, not a copy: clearing or reading g_errors acts directly on the fixture's string.
std::string& g_errors = g_qErrors;
// Log that the host functions below append to. It shows which arguments arrived and in what order,
// which a single int result cannot.
std::string g_calls;

void captureError(const char* pszText) { QCaptureError(pszText); }

// Adds a call log and an eval shortcut to the shared interpreter fixture; the tests run their
// programs on its q_.
class QHostTest : public QInterpreterTest {
 protected:
  void SetUp() override {
    QInterpreterTest::SetUp();
    // The log is a global and would otherwise carry one test's calls into the next, where it is
    // compared as a whole.
    g_calls.clear();
  }

  // Evaluates an int expression; -99999 when the evaluation fails.
  int32_t eval(const char* expr) {
    // A failed run and a run that yields 0 must look different, hence the odd failure value; an
    // expression whose true result is -99999 cannot be checked this way.
    int32_t r = 0;
    return QEvaluate(q_, expr, &r, 0) ? r : -99999;
  }
};

TEST_F(QHostTest, EvaluateGivesTheIntResultOrTheErrorReport) {
  int32_t r = 0;
  EXPECT_EQ(QEvaluate(q_, "6*7", &r, 0), 1);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(g_errors, "");

  EXPECT_EQ(QEvaluate(q_, "6*", &r, 0), 0);
  EXPECT_EQ(error(), "empty expression not allowed|qmod1|1");
  char name[64];
  // The name of the generated result variable contains the interpreter's address, so the expected
  // report has to be put together at run time from q_.
  snprintf(name, sizeof name, "__RETVAL_%p", static_cast<void*>(q_));
  // The report quotes the program wrapped around the expression, not the bare "6*": the expression
  // stands between the assignment and ";endfunction;".
  EXPECT_EQ(g_errors, std::string("function void main(void)") + name +
                          "=6*;endfunction;\n** empty expression not allowed ** in line 1\n");

  // The result is an int and a double is not converted to fit, so 1.5 ends in an error instead of
  // giving 1 or 2.
  EXPECT_EQ(QEvaluate(q_, "1.5", &r, 0), 0);
  EXPECT_EQ(error(), "type mismatch|qmod1|1");

  // The error record stays until the next error; the next run starts clean.
  EXPECT_EQ(QEvaluate(q_, "1+1", nullptr, 0), 1);
  EXPECT_EQ(error(), "type mismatch|qmod1|1");

  // A failing EVAL gives 0 and the calling program goes on.
  g_errors.clear();
  // The outer run still succeeds: the failed EVAL counts as 0, and 0 + 1 gives 1.
  EXPECT_EQ(QEvaluate(q_, "EVAL(\"2*\") + 1", &r, 0), 1);
  EXPECT_EQ(r, 1);
  // EVAL runs in an interpreter of its own, whose address, and so the variable name in the report,
  // is unknown here; the search therefore starts behind the name.
  EXPECT_NE(g_errors.find("=2*;endfunction;\n** empty expression not allowed ** in line 1\n"),
            std::string::npos);

  EXPECT_EQ(QEvaluateOnce("2+3", &r), 1);
  EXPECT_EQ(r, 5);
}

TEST_F(QHostTest, OverlongTextsAreRefused) {
  std::string expr(2100, '1');
  EXPECT_EQ(QEvaluate(q_, expr.c_str(), nullptr, 0), 0);
  std::string program = "FUNCTION VOID main(VOID) ENDFUNCTION;" + std::string(32767, ' ');
  EXPECT_EQ(QRunText(q_, program.c_str(), 0), 0);
  // The program proper is 37 characters long, so cutting the 32804 characters to 32767 removes
  // trailing blanks only and leaves a program that runs.
  program.resize(32767);
  EXPECT_EQ(QRunText(q_, program.c_str(), 0), 1);
}

TEST_F(QHostTest, ErrorReportNamesTheLineAndGetErrorCuts) {
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID)\n  INT x;\n  x = y;\nENDFUNCTION;\n", 0), 0);
  // The report quotes just the failing source line, then the message with its line number, counted
  // from 1.
  EXPECT_EQ(g_errors, "  x = y;\n** undefined identifier or function call ** in line 3\n");
  char small[8];
  QGetError(q_, small, sizeof small);
  // Eight bytes hold seven characters and the terminator, so the message is cut but still ends
  // properly.
  EXPECT_STREQ(small, "undefin");
}

// The error position counts in the expression for QEvaluate and in the
// program text otherwise; a run without an error report has none.
TEST_F(QHostTest, ErrorPositionPointsIntoTheRunsOwnText) {
  int32_t at = -1;
  // The 'y' is at index 9 of the expression. The generated text in front of the expression is not
  // counted in the position.
  EXPECT_EQ(QEvaluate(q_, "2 * (3 + y)", nullptr, 0), 0);
  EXPECT_EQ(QGetErrorPosition(q_, &at), 1);
  EXPECT_EQ(at, 10);  // just past the 'y'
  EXPECT_EQ(QEvaluate(q_, "6*", nullptr, 0), 0);
  EXPECT_EQ(QGetErrorPosition(q_, &at), 1);
  EXPECT_EQ(at, 2);  // past the end: kept at the expression's length
  const char* program = "FUNCTION VOID main(VOID)\n  INT x;\n  x = y;\nENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, program, 0), 0);
  EXPECT_EQ(QGetErrorPosition(q_, &at), 1);
  // The program's only "y;" is in the failing assignment; adding 1 gives the place just past the
  // name, as in the first case.
  EXPECT_EQ(at, static_cast<int32_t>(std::string(program).find("y;") + 1));
  EXPECT_EQ(QEvaluate(q_, "1+1", nullptr, 0), 1);
  // Unlike the error record, which outlives a successful run, the position is gone after one.
  EXPECT_EQ(QGetErrorPosition(q_, &at), 0);
  EXPECT_EQ(QGetErrorPosition(nullptr, &at), 0);
}

TEST_F(QHostTest, RunAfterFailedRunStartsClean) {
  // The REPEAT is left after one pass each time, so i climbs to 2 and a[2] lies past the two
  // cells. The run stops there with a FOR and a REPEAT still open and both locals declared.
  const char* failing =
      "FUNCTION VOID main(VOID)\n INT i; INT a[2];\n"
      " FOR (i = 0; i < 5; i++) REPEAT a[i] = i; UNTIL (0); NEXT;\nENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, failing, 0), 0);
  EXPECT_EQ(error(), "invalid pointer|qmod1|3");
  // Same names again: no redeclaration, no stale loops or locals.
  const char* fine =
      "FUNCTION VOID main(VOID)\n INT i; INT a[2];\n"
      " FOR (i = 0; i < 2; i++) a[i] = i; NEXT;\n NEXT;\nENDFUNCTION;\n";
  // This program is meant to fail, at its second NEXT. The loop before it is balanced, so the
  // error shows that no FOR was left open; one remaining from the failed run would have taken the
  // extra NEXT.
  EXPECT_EQ(QRunText(q_, fine, 0), 0);
  EXPECT_EQ(error(), "NEXT without FOR error|qmod1|4");
  EXPECT_EQ(eval("3"), 3);
}

TEST_F(QHostTest, RunFileReadsProgramsAndRefusesMissingOnes) {
  quorvi::testing::TempDir dir;
  std::string path =
      dir.Write("p.q", "EXPORT INT fromFile = 11;\nFUNCTION VOID main(VOID)\nENDFUNCTION;\n");
  EXPECT_EQ(QRunFile(q_, path.c_str(), 0), 1);
  // The exported variable outlives the file's run, so a later evaluation can read it.
  EXPECT_EQ(eval("fromFile"), 11);
  g_errors.clear();
  EXPECT_EQ(QRunFile(q_, dir.File("missing.q").c_str(), 0), 0);
  EXPECT_EQ(QRunFileOnce(dir.File("missing.q").c_str()), 0);
  // An unreadable file is told by the return value alone; no error report is written for it.
  EXPECT_EQ(g_errors, "");
  std::string big =
      dir.Write("big.q", "FUNCTION VOID main(VOID) ENDFUNCTION;" + std::string(40000, ' '));
  // Files have a length limit as texts do: these 40037 characters are refused although all but 37
  // are blanks.
  EXPECT_EQ(QRunFile(q_, big.c_str(), 0), 0);
}

TEST_F(QHostTest, ExportedVariablesAreSharedUntilRemoved) {
  const char* exporter = "EXPORT INT counter = 5;\nFUNCTION VOID main(VOID)\nENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, exporter, 0), 1);
  QInterpreter* other = QCreate();
  int32_t r = 0;
  // The second interpreter never ran the exporter; it finds counter in the shared symbol space,
  // and 5 + 1 gives 6.
  EXPECT_EQ(QEvaluate(other, "counter + 1", &r, 0), 1);
  EXPECT_EQ(r, 6);
  QDestroy(other);
  // The export is still there from the first run, so declaring it again is an error until it is
  // removed by name.
  EXPECT_EQ(QRunText(q_, exporter, 0), 0);
  EXPECT_EQ(error(), "redeclaration error|qmod1|1");
  EXPECT_EQ(QGlobalRemove("counter"), 1);
  EXPECT_EQ(QGlobalRemove(nullptr), 0);
  EXPECT_EQ(QRunText(q_, exporter, 0), 1);
  // Clearing the shared variables removes exports and restores the
  // predefined ones.
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) pi = 1.0; ENDFUNCTION;", 0), 0);
  EXPECT_EQ(error(), "illegal constant assignment|qmod1|1");
  QGlobalsReset();
  EXPECT_EQ(eval("counter"), -99999);
  // Scaling before the conversion to int keeps two decimals: 3.14 * 100.0 gives 314.
  EXPECT_EQ(eval("FTOI(pi * 100.0)"), 314);
  EXPECT_EQ(eval("LEN(__VERSION)"), static_cast<int32_t>(strlen("Q-Interpreter V2.1.1.0")));
}

TEST_F(QHostTest, ExitEndsTheRunWithItsCodeAndNoReport) {
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) EXIT(3); ENDFUNCTION;", 0), 0);
  int32_t code = 0;
  // EXIT makes the run return 0, just as an error does. The exit code being present, with no
  // report written, is what marks it as an exit.
  EXPECT_EQ(QGetExitCode(q_, &code), 1);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(g_errors, "");
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) ENDFUNCTION;", 0), 1);
  // The code belongs to the last run only; one that ends normally leaves none.
  EXPECT_EQ(QGetExitCode(q_, &code), 0);
}

// ---- fixed-signature host functions ----------------------------------------------

int32_t hIv(int32_t u) {
  // The first parameter of every fixed-signature function is the user word given at registration,
  // 77 in the table below, so this call logs "iv77".
  g_calls += "iv" + std::to_string(u);
  return 1;
}
int32_t hIc(int32_t u, const char* a) {
  g_calls += std::to_string(u) + a;
  return 2;
}
int32_t hIi(int32_t, int32_t a) { return a * 3; }
int32_t hIic(int32_t, int32_t a, const char* b) {
  g_calls += b;
  return a;
}
int32_t hIci(int32_t, const char* a, int32_t b) { return static_cast<int32_t>(strlen(a)) + b; }
// Subtraction depends on the order: 9 and 4 give 5, swapped arguments would give -5.
int32_t hIii(int32_t, int32_t a, int32_t b) { return a - b; }
int32_t hIcci(int32_t, const char* a, const char* b, int32_t c) {
  g_calls += std::string(a) + b;
  return c;
}
// The fraction must survive the return: 1.5 * 2.0 gives 3, a value cut to 1 would give 2.
double hFv(int32_t) { return 1.5; }
double hFi(int32_t, int32_t a) { return a / 2.0; }
double hFfff(int32_t, double a, double b, double c) { return a * b + c; }
double hFciii(int32_t, const char* a, int32_t b, int32_t c, int32_t d) {
  return static_cast<double>(strlen(a)) + b + c + d;
}
// Each argument gets its own decimal place, so 1, 2, 3 gives 123 and any swap shows in the result.
int32_t hIiii(int32_t, int32_t a, int32_t b, int32_t c) { return a * 100 + b * 10 + c; }
double hFiii(int32_t, int32_t a, int32_t b, int32_t c) { return a + b + c + 0.25; }
double hFii(int32_t, int32_t a, int32_t b) { return a * b; }
double hFffi(int32_t, double a, double b, int32_t c) { return (a - b) * c; }

// Gives functions of different signatures one pointer type for registration. The type is lost
// here, so the signature number passed along must match the real function: calling through a wrong
// function type is undefined behaviour.
template <typename F>
void (*fn(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

TEST_F(QHostTest, FixedSignaturesPassUserWordAndArgumentsInOrder) {
  struct Case {
    const char* name;
    void (*f)();
    int signature;
    const char* expr;
    int32_t result;
  };
  // One entry for each signature number from 1 to 15. Results that are double go through FTOI,
  // because eval accepts int only. The upper-case H_IC shows that names are found regardless of
  // case.
  const Case cases[] = {
      {"h_iv", fn(hIv), 1, "h_iv()", 1},
      {"h_ic", fn(hIc), 2, "H_IC(\"x\")", 2},
      {"h_ii", fn(hIi), 3, "h_ii(4)", 12},
      {"h_iic", fn(hIic), 4, "h_iic(5, \"y\")", 5},
      {"h_ici", fn(hIci), 5, "h_ici(\"abc\", 2)", 5},
      {"h_iii", fn(hIii), 6, "h_iii(9, 4)", 5},
      {"h_icci", fn(hIcci), 7, "h_icci(\"p\", \"q\", 8)", 8},
      {"h_fv", fn(hFv), 8, "FTOI(h_fv() * 2.0)", 3},
      {"h_fi", fn(hFi), 9, "FTOI(h_fi(7) * 2.0)", 7},
      {"h_ffff", fn(hFfff), 10, "FTOI(h_ffff(2.0, 3.0, 1.0))", 7},
      {"h_fciii", fn(hFciii), 11, "FTOI(h_fciii(\"ab\", 1, 2, 3))", 8},
      {"h_iiii", fn(hIiii), 12, "h_iiii(1, 2, 3)", 123},
      {"h_fiii", fn(hFiii), 13, "FTOI(h_fiii(1, 2, 3) * 4.0)", 25},
      {"h_fii", fn(hFii), 14, "FTOI(h_fii(6, 7))", 42},
      {"h_fffi", fn(hFffi), 15, "FTOI(h_fffi(5.0, 2.0, 3))", 9},
  };
  // All functions are registered before the first is called, each with user word 77 and a last
  // argument of 0, which replaces an existing function of that name.
  for (const Case& c : cases) {
    ASSERT_EQ(QRegisterFunction(c.name, c.f, c.signature, 77, 0), 1) << c.name;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.expr), c.result) << c.expr << ": " << error();
  }
  // In table order the calls add "iv77", "77x", "y" and "pq"; the other functions log nothing.
  EXPECT_EQ(g_calls, "iv7777xypq");

  struct Bad {
    const char* expr;
    const char* error;
  };
  // Arguments are not converted between int and double in either direction, and both too few and
  // too many are refused.
  const Bad bad[] = {
      {"h_ii(1.0)", "52 type mismatch|qmod1|1"},
      {"FTOI(h_ffff(1, 2.0, 3.0))", "'float' type mismatch|qmod1|1"},
      {"h_ic(1)", "type mismatch|qmod1|1"},
      {"h_iii(1)", "error in parameter list|qmod1|1"},
      {"h_ii(1, 2)", "missing ')'|qmod1|1"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(eval(b.expr), -99999) << b.expr;
    EXPECT_EQ(error(), b.error) << b.expr;
  }
  // Signature numbers run from 1 to 15, so 16 and 0, just outside on either side, are refused.
  EXPECT_EQ(QRegisterFunction("h_x", fn(hIv), 16, 0, 0), 0);
  EXPECT_EQ(QRegisterFunction("h_x", fn(hIv), 0, 0, 0), 0);
  // Keep: the existing function stays; replace: the new one answers.
  EXPECT_EQ(QRegisterFunction("h_ii", fn(hIiii), 12, 0, 1), 1);
  // Keeping counts as success too, so the return value does not tell which function answers; 4 * 3
  // = 12 shows it is still the old one.
  EXPECT_EQ(eval("h_ii(4)"), 12);
  EXPECT_EQ(QRegisterFunction("h_ii", fn(hIii), 6, 0, 0), 1);
  EXPECT_EQ(eval("h_ii(4, 1)"), 3);
  EXPECT_EQ(QKeywordRemove("h_ii"), 1);
  EXPECT_EQ(eval("h_ii(4, 1)"), -99999);
}

TEST_F(QHostTest, LongTextArgumentsAreCut) {
  ASSERT_EQ(QRegisterFunction("h_len", fn(hIci), 5, 0, 0), 1);
  // The joined text is longer than what the function receives: strlen sees 515 characters, and
  // adding 0 leaves that length as the result.
  EXPECT_EQ(
      eval(
          "h_len(PADSTR(\"a\", 255, 42, 1) + PADSTR(\"b\", 255, 42, 1) + PADSTR(\"c\", 255, 42, 1), 0)"),
      515);
}

// ---- built-in (cfunc3) host functions -----------------------------------------------

// SUMLEN(text, int...): length of the text plus the ints.
void bSumLen(QCall* c) {
  int32_t sum = 0;
  // Arguments come off the stack last one first, so the ints are popped before the text. argc
  // counts the text too, which is why the loop starts at 1.
  for (int i = 1; i < c->argc; ++i) sum += QPopInt(c->self, Q_HOST_INT);
  sum += static_cast<int32_t>(strlen(QPopString(c->self, Q_HOST_CHAR)));
  QPushInt(c->self, sum, Q_HOST_INT);
}

// Pushes nothing, or three values: the stack keeps one result either way.
void bNoResult(QCall* c) {
  while (c->argc-- > 0) QPopInt(c->self, Q_HOST_INT);
}
void bManyResults(QCall* c) {
  QPushInt(c->self, 1, Q_HOST_INT);
  QPushInt(c->self, 2, Q_HOST_INT);
  QPushInt(c->self, 30, Q_HOST_INT);
}
// Pops more than it was given.
void bGreedy(QCall* c) {
  QPopInt(c->self, Q_HOST_INT);
  // Only one argument was passed, so this pop would reach into the caller's values. The stack
  // floor of the call stops it and the run ends with an error.
  QPopInt(c->self, Q_HOST_INT);
  QPushInt(c->self, 0, Q_HOST_INT);
}
// Round-trips its argument through the value record; notes the type and
// level that peek sees and the depth of the record.
void bEcho(QCall* c) {
  int32_t level = -1;
  // The type has to be read before the pop, which takes the value off the stack.
  int type = QPeekType(c->self, &level);
  QHostValue v;
  QPopValue(c->self, &v);
  g_calls +=
      std::to_string(type) + ":" + std::to_string(level) + ":" + std::to_string(v.depth) + " ";
  QPushValue(c->self, &v);
}

TEST_F(QHostTest, BuiltinsPopTheirArgumentsAndPushOneResult) {
  ASSERT_EQ(QRegisterBuiltin("SumLen", bSumLen, Q_BUILTIN_KIND), 1);
  ASSERT_EQ(QRegisterBuiltin("noresult", bNoResult, Q_BUILTIN_KIND), 1);
  ASSERT_EQ(QRegisterBuiltin("manyresults", bManyResults, Q_BUILTIN_KIND), 1);
  ASSERT_EQ(QRegisterBuiltin("greedy", bGreedy, Q_BUILTIN_KIND), 1);
  ASSERT_EQ(QRegisterBuiltin("echo", bEcho, Q_BUILTIN_KIND), 1);
  // Names are compared without case, so this one is taken; a built-in is not replaced by
  // registering it again.
  EXPECT_EQ(QRegisterBuiltin("sumlen", bSumLen, Q_BUILTIN_KIND), 0);
  EXPECT_EQ(QRegisterBuiltin("other", bSumLen, 257), 0);

  EXPECT_EQ(eval("sumlen(\"abc\", 1, 2)"), 6);
  EXPECT_EQ(eval("10 + SUMLEN(\"abc\")"), 13);
  // With one argument the loop in bSumLen does not run, and the text pop meets the int.
  EXPECT_EQ(eval("sumlen(1)"), -99999);
  EXPECT_EQ(error(), "type mismatch|qmod1|1");
  EXPECT_EQ(eval("sumlen(\"a\", 1.5)"), -99999);
  EXPECT_EQ(error(), "52 type mismatch|qmod1|1");
  // Of the pushed 1, 2 and 30 the last one is the result. The caller's own operand is untouched,
  // hence 1 + 30.
  EXPECT_EQ(eval("1 + manyresults()"), 31);
  EXPECT_EQ(eval("7 + greedy(1)"), -99999);
  EXPECT_EQ(error(), "internal stack empty error|qmod1|1");
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) INT x = noresult(1); ENDFUNCTION;", 0), 0);
  EXPECT_EQ(error(), "type mismatch|qmod1|1");  // a void result

  std::string args = "sumlen(\"\"";
  // With the text this makes 33 arguments, more than a call takes; the parser then wants ')' where
  // the next comma stands.
  for (int i = 0; i < 32; ++i) args += ", 1";
  EXPECT_EQ(eval((args + ")").c_str()), -99999);
  EXPECT_EQ(error(), "missing ')'|qmod1|1");

  // The inner echo runs before the outer one, so the log gets the 5, then the text, then its
  // length 2; 5 + 2 gives 7.
  EXPECT_EQ(eval("echo(5) + echo(LEN(echo(\"ab\")))"), 7);
  int32_t x = 0;
  ASSERT_EQ(QRegisterVariable("hx", Q_HOST_INT, &x, 0), 1);
  EXPECT_EQ(QRunText(q_,
                     "FUNCTION VOID main(VOID) INT y; INT *p = &y; INT **pp = &p;\n"
                     " *(echo(p)) = 9; **(echo(pp)) += 1; hx = y; ENDFUNCTION;",
                     0),
            1)
      << error();
  // Both pointers still reach y after the round trip: 9 is stored through p, and 1 is added
  // through pp.
  EXPECT_EQ(x, 10);
  // The peeked level is 0 for the plain int 5 and for the pointer p alike; only the record's depth
  // tells them apart. Depth is 0 for a value, 1 for p and 2 for pp, whose level is 1.
  EXPECT_EQ(g_calls, "1:0:0 5:0:0 1:0:0 1:0:1 1:1:2 ");
}

// Value access of each kind, for the table below.
void bPopShort(QCall* c) { QPushInt(c->self, QPopShort(c->self) + 1, Q_HOST_INT); }
void bPopByte(QCall* c) { QPushInt(c->self, QPopByte(c->self), Q_HOST_INT); }
void bPopIntPointer(QCall* c) {
  int32_t level = -1;
  void* p = QPopPointer(c->self, Q_HOST_INT, &level);
  // Packs two facts into one int: the tens hold the level, the last digit says whether the address
  // is set. So p gives 1 and pp gives 11.
  QPushInt(c->self, level * 10 + (p != nullptr ? 1 : 0), Q_HOST_INT);
}
// Reads the argument queue, not the value stack. Called without arguments, it finds the queue
// empty.
void bTake(QCall* c) { QPushInt(c->self, QTakeInt(c->self, Q_TYPE_INT), Q_HOST_INT); }
void bMakeShort(QCall* c) { QPushShort(c->self, -2); }
// 200 does not fit a signed char, so getting it back shows that the byte stays unsigned on its
// way.
void bMakeByte(QCall* c) { QPushByte(c->self, 200); }
// A time is pushed as an int of hours times 100 plus minutes: 1230 is 12:30, and subtracting 11:45
// leaves 45 minutes.
void bMakeTime(QCall* c) { QPushInt(c->self, 1230, Q_HOST_TIME); }
// A date is pushed as text, year first. From 29.02.2016 to this first of March is one day.
void bMakeDate(QCall* c) { QPushString(c->self, "20160301", Q_HOST_DATE); }

TEST_F(QHostTest, ValueAccessChecksTypesAndPushesTypedValues) {
  const struct {
    const char* name;
    QBuiltinFunc f;
  } builtins[] = {
      {"pshort", bPopShort}, {"pbyte", bPopByte},     {"pptr", bPopIntPointer},
      {"take", bTake},       {"mkshort", bMakeShort}, {"mkbyte", bMakeByte},
      {"mktime", bMakeTime}, {"mkdate", bMakeDate},
  };
  for (const auto& b : builtins)
    ASSERT_EQ(QRegisterBuiltin(b.name, b.f, Q_BUILTIN_KIND), 1) << b.name;
  int32_t result = 0;
  ASSERT_EQ(QRegisterVariable("hresult", Q_HOST_INT, &result, 0), 1);

  struct Case {
    const char* expr;
    int32_t result;
    const char* error;  // null: the run succeeds
  };
  const Case cases[] = {
      {"pshort((SHORT) 4)", 5, nullptr},
      {"pshort(4)", 0, "'short' type mismatch"},
      {"pbyte((CHAR) 7)", 7, nullptr},
      {"pbyte(7)", 0, "'char' type mismatch"},
      {"pptr(p)", 1, nullptr},
      {"pptr(pp)", 11, nullptr},
      {"pptr(y)", 0, "paramter not a pointer"},
      {"pptr(pz)", 0, "type mismatch in paramter"},
      {"take()", 0, "internal fifo empty error"},
      {"STOI(mkshort())", -2, nullptr},
      {"pbyte(mkbyte())", 200, nullptr},
      {"mktime() - 11:45", 45, nullptr},
      {"mkdate() - 29.02.2016", 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string program =
        std::string("INT y; INT *p = &y; INT **pp = &p; DOUBLE z; DOUBLE *pz = &z; ") +
        "FUNCTION VOID main(VOID) hresult = " + c.expr + "; ENDFUNCTION;";
    // Clears the previous case's value, so a run that never assigns hresult cannot pass with it.
    result = 0;
    int ok = QRunText(q_, program.c_str(), 0);
    if (c.error == nullptr) {
      EXPECT_EQ(ok, 1) << c.expr << ": " << error();
      EXPECT_EQ(result, c.result) << c.expr;
    } else {
      EXPECT_EQ(ok, 0) << c.expr;
      EXPECT_EQ(error(), std::string(c.error) + "|qmod1|1") << c.expr;
    }
  }
}

TEST_F(QHostTest, ValueAccessOutsideARunDoesNothing) {
  EXPECT_EQ(QPopInt(q_, Q_HOST_INT), 0);
  QPushInt(q_, 1, Q_HOST_INT);
  // The push just before left nothing behind, or its type would show here. The level pointer may
  // be null.
  EXPECT_EQ(QPeekType(q_, nullptr), 0);
  EXPECT_STREQ(QPopString(q_, Q_HOST_CHAR), "");
}

// ---- host variables ------------------------------------------------------------------

TEST_F(QHostTest, HostVariablesAreReferencesToHostStorage) {
  // Registration keeps the address, not the value, so this storage must stay alive for as long as
  // programs can use the names.
  int32_t count = 4;
  double ratio = 0.5;
  int16_t small = 3;
  char name[8] = "abc";
  ASSERT_EQ(QRegisterVariable("count", Q_HOST_INT, &count, 0), 1);
  ASSERT_EQ(QRegisterVariable("ratio", Q_HOST_DOUBLE, &ratio, 0), 1);
  ASSERT_EQ(QRegisterVariable("small", Q_HOST_SHORT, &small, 0), 1);
  ASSERT_EQ(QRegisterVariableEx("name", Q_HOST_CHAR, name, sizeof name, 0), 1);
  // A second, read-only name for the storage of count: programs cannot assign to limit, but it
  // follows each change made through count.
  ASSERT_EQ(QRegisterVariable("limit", Q_HOST_CONSTANT + Q_HOST_INT, &count, 0), 1);
  EXPECT_EQ(QRegisterVariable("nothing", Q_HOST_INT, nullptr, 0), 0);

  const char* program =
      "FUNCTION VOID main(VOID)\n"
      "  count = count * 10;\n"
      "  ratio += 1.0;\n"
      "  small++;\n"
      "  name = name + \"defghijklmn\";\n"
      "ENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, program, 0), 1) << error();
  EXPECT_EQ(count, 40);
  EXPECT_DOUBLE_EQ(ratio, 1.5);
  EXPECT_EQ(small, 4);
  EXPECT_STREQ(name, "abcdefg");  // cut at the host's buffer
  // count is now 40 and name was cut to 7 characters, so limit + LEN(name) gives 47.
  EXPECT_EQ(eval("limit + LEN(name)"), 47);
  EXPECT_EQ(eval("limit = 1"), -99999);
  EXPECT_EQ(error(), "illegal constant assignment|qmod1|1");

  // Without a size a text variable may not grow past its text.
  char word[16] = "hi";
  ASSERT_EQ(QRegisterVariable("word", Q_HOST_CHAR, word, 0), 1);
  // Cutting the text is no error: the run succeeds although only two characters were stored.
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) word = \"longer\"; ENDFUNCTION;", 0), 1);
  EXPECT_STREQ(word, "lo");

  int32_t other = 8;
  EXPECT_EQ(QRegisterVariable("count", Q_HOST_INT, &other, 1), 1);
  // With the last argument 1 the existing variable stays and the call still returns 1, so count
  // keeps reading the first storage, 40.
  EXPECT_EQ(eval("count"), 40);
  EXPECT_EQ(QRegisterVariable("count", Q_HOST_INT, &other, 0), 1);
  EXPECT_EQ(eval("count"), 8);
  EXPECT_EQ(QGlobalRemove("count"), 1);
  EXPECT_EQ(eval("count"), -99999);
}

TEST_F(QHostTest, HostVariablesOfTimeDateByteAndVoid) {
  int32_t when = 1230;
  char day[16] = "20160929";
  uint8_t letter = 65;
  int32_t unused = 0;
  ASSERT_EQ(QRegisterVariable("when", Q_HOST_TIME, &when, 0), 1);
  ASSERT_EQ(QRegisterVariable("day", Q_HOST_DATE, day, 0), 1);
  ASSERT_EQ(QRegisterVariable("letter", Q_HOST_BYTE, &letter, 0), 1);
  ASSERT_EQ(QRegisterVariable("nothing", 9, &unused, 0), 1);

  EXPECT_EQ(eval("when - 11:45"), 45);
  EXPECT_EQ(eval("day - 28.09.2016"), 1);
  EXPECT_EQ(eval("(INT) letter"), 65);
  EXPECT_EQ(
      QRunText(q_, "FUNCTION VOID main(VOID) when = 9:05; day = 01.03.2016; letter++; ENDFUNCTION;",
               0),
      1)
      << error();
  // Stored in the same form as it is read: 9:05 becomes 9 * 100 + 5.
  EXPECT_EQ(when, 905);
  EXPECT_STREQ(day, "20160301");
  EXPECT_EQ(letter, 66);
  // A void variable has no value a program could use.
  EXPECT_EQ(eval("nothing"), -99999);
  EXPECT_EQ(error(), "type mismatch|qmod1|1");
}

TEST_F(QHostTest, ReferencesIntoRemovedHostStorageAreRefused) {
  int32_t value = 1;
  ASSERT_EQ(QRegisterVariable("hv", Q_HOST_INT, &value, 0), 1);
  // kept is a reference to the storage of hv, and being exported it is still there after this run
  // ends.
  const char* keep = "EXPORT INT &kept = hv;\nFUNCTION VOID main(VOID) kept = 2; ENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, keep, 0), 1) << error();
  EXPECT_EQ(value, 2);
  QGlobalRemove("hv");
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) kept = 3; ENDFUNCTION;", 0), 0);
  EXPECT_EQ(error(), "invalid pointer|qmod1|1");
  // The write was stopped before it reached the host's memory; removing hv made the address
  // invalid for kept as well.
  EXPECT_EQ(value, 2);
}

TEST_F(QHostTest, BlocksOfFinishedRunsAreFreed) {
  // An exported pointer to a MALLOC block: the block dies with the run.
  const char* first =
      "EXPORT CHAR *toBlock;\nFUNCTION VOID main(VOID) toBlock = MALLOC(4); ENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, first, 0), 1) << error();
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) FREE(toBlock); ENDFUNCTION;", 0), 0);
  // The exported name is still known, otherwise the error would be an undefined identifier; it is
  // the address it holds that is no longer valid.
  EXPECT_EQ(error(), "invalid pointer|qmod1|1");
}

// Host functions that fail with exceptions of their own.
void bThrows(QCall*) { throw std::runtime_error("host failure"); }
// An int is not derived from std::exception, so the interpreter has to catch exceptions of any
// type.
void bThrowsInt(QCall*) { throw 42; }

// Tries to run the calling interpreter again from inside its run.
void bReenter(QCall* c) {
  int32_t r = 0;
  // The nested QEvaluate is refused and returns 0, which is pushed as the result, so reenter() + 5
  // gives 5.
  QPushInt(c->self, QEvaluate(c->self, "1", &r, 0), Q_HOST_INT);
}

TEST_F(QHostTest, NestedRunOfTheSameInterpreterIsRefused) {
  ASSERT_EQ(QRegisterBuiltin("reenter", bReenter, Q_BUILTIN_KIND), 1);
  EXPECT_EQ(eval("reenter() + 5"), 5);
  EXPECT_EQ(eval("EVAL(\"2 + 2\")"), 4);  // a new interpreter is fine
}

TEST_F(QHostTest, HostExceptionsEndTheRunNotTheHost) {
  ASSERT_EQ(QRegisterBuiltin("throws", bThrows, Q_BUILTIN_KIND), 1);
  ASSERT_EQ(QRegisterBuiltin("throwsint", bThrowsInt, Q_BUILTIN_KIND), 1);
  for (const char* expr : {"throws()", "1 + throwsint()"}) {
    EXPECT_EQ(eval(expr), -99999) << expr;
    EXPECT_EQ(error(), "error in host function|qmod1|1") << expr;
    // The second expression throws while an addition is unfinished; the next run on the same
    // interpreter must still work normally.
    EXPECT_EQ(eval("2"), 2);
  }
}

std::string g_dump;
int captureDump(int, int, char* pszText, int) {
  g_dump += pszText;
  return 0;
}

std::string g_first;
void captureFirst(const char* pszText) { g_first += pszText; }
std::string g_debug;
int captureDebug(int, int, char* pszText, int) {
  g_debug += pszText;
  return 0;
}

TEST_F(QHostTest, ErrorsGoToTheDebugReportWithoutAnErrorOutput) {
  QSetOutput(nullptr);
  // Hook and level flags belong to the debug library, not to the interpreter. Both are put back
  // after the run so that later tests find them unchanged.
  XDbgHook old = XDbgSetHook(captureDebug);
  int oldBits = XDbgSetLevelFlags(0, 0x01);
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID)\n  x = 1;\nENDFUNCTION;\n", 0), 0);
  XDbgSetLevelFlags(0, oldBits);
  XDbgSetHook(old);
  EXPECT_NE(g_debug.find("  x = 1;"), std::string::npos) << g_debug;
  EXPECT_NE(g_debug.find("\n** undefined identifier or function call ** in line 2\n"),
            std::string::npos)
      << g_debug;

  // The extended form keeps three outputs; only the error output is written.
  g_first.clear();
  // Only the second entry, the error output, is expected to receive text. captureFirst sits in two
  // other places to catch anything written there, even by the PRINT below.
  QOutputs outputs{captureFirst, captureError, 5, captureFirst};
  EXPECT_EQ(QSetOutputEx(&outputs), 1);
  g_errors.clear();
  EXPECT_EQ(QRunText(q_, "FUNCTION VOID main(VOID) PRINT(1); y; ENDFUNCTION;", 0), 0);
  EXPECT_EQ(
      g_errors,
      "FUNCTION VOID main(VOID) PRINT(1); y; ENDFUNCTION;\n** undefined identifier or function call ** in line 1\n");
  EXPECT_EQ(g_first, "");
}

TEST_F(QHostTest, DumpListsTheFirstVariableOfEachBucket) {
  XDbgHook old = XDbgSetHook(captureDump);
  int oldBits = XDbgSetLevelFlags(0, 0x01);
  // Other tests leave variables in the shared table. The reset brings back the predefined ones, so
  // their values can be expected literally.
  QGlobalsReset();
  QDumpVariables(QSymbolsGet()->vars);
  XDbgSetLevelFlags(0, oldBits);
  XDbgSetHook(old);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // dump begins with the heading.
  EXPECT_EQ(g_dump.rfind(
                "====Start of Q Global VarTable================\nnum state name type value\n", 0),
            0u);
  // The search starts at the colon because the number before it depends on where the name falls in
  // the table.
  EXPECT_NE(g_dump.find(": 71 pi double 3.140000\n"), std::string::npos) << g_dump;
  EXPECT_NE(g_dump.find(": 71 __VERSION char Q-Interpreter V2.1.1.0\n"), std::string::npos);
  EXPECT_NE(g_dump.find(": 70 __RETVAL int 0\n"), std::string::npos);
  EXPECT_NE(g_dump.find(": 71 __LAST_EDIT date 20160929\n"), std::string::npos);
  // The closing line is 45 characters long with its newline, so nothing may follow it.
  EXPECT_EQ(g_dump.substr(g_dump.size() - 45), "====End of Q Global VarTable================\n");
}

}  // namespace
