// Bounded runs: the step and time bounds, stop requests from the host, a
// signal handler or another thread, and EVAL running inside its caller's
// bound.
#include <atomic>
#include <string>
#include <thread>

#include "assets/lib/q/q.h"
#include "assets/lib/q/qtest_fixture.h"
#include "gtest/gtest.h"

namespace {

std::string& g_errors = g_qErrors;

QInterpreter* g_target = nullptr;
std::atomic<int> g_started{0};

// Asks g_target to stop, as a signal handler would.
void bStopTarget(QCall* c) {
  QRequestStop(g_target);
  QPushInt(c->self, 0, Q_HOST_INT);
}

// Tells a waiting thread that the run has begun.
void bStarted(QCall* c) {
  g_started.store(1);
  QPushInt(c->self, 0, Q_HOST_INT);
}

const char kEndless[] =
    "FUNCTION VOID main(VOID)\n"
    "  INT i = 0;\n"
    "  REPEAT\n"
    "    i++;\n"
    "  UNTIL (1);\n"
    "ENDFUNCTION;\n";

const char kCounting[] =
    "FUNCTION INT twice(INT x)\n"
    "  RETURN x * 2;\n"
    "ENDFUNCTION;\n"
    "FUNCTION VOID main(VOID)\n"
    "  INT i, sum = 0;\n"
    "  FOR (i = 0; i < 300; i++)\n"
    "    sum += twice(i);\n"
    "  NEXT;\n"
    "ENDFUNCTION;\n";

class QBoundTest : public QInterpreterTest {
 protected:
  void SetUp() override {
    QInterpreterTest::SetUp();
    ASSERT_EQ(QRegisterBuiltin("stoptarget", bStopTarget, Q_BUILTIN_KIND), 1);
    ASSERT_EQ(QRegisterBuiltin("started", bStarted, Q_BUILTIN_KIND), 1);
    g_started.store(0);
    g_target = q_;
  }
};

TEST_F(QBoundTest, StepBoundCountsStatementsAndTheNextRunStartsClean) {
  ASSERT_EQ(QRunText(q_, kCounting, 0), 1);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_NONE);
  uint64_t steps = QGetSteps(q_);
  // Every pass runs the body, the NEXT and the RETURN of the call.
  EXPECT_GE(steps, 900u);

  // Exactly enough steps: the run completes.
  QSetRunLimit(q_, steps, 0);
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1) << error();
  EXPECT_EQ(QGetSteps(q_), steps);

  // One fewer: it stops at the statement that would be one too many.
  QSetRunLimit(q_, steps - 1, 0);
  g_errors.clear();
  EXPECT_EQ(QRunText(q_, kCounting, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_STEPS);
  EXPECT_EQ(QGetSteps(q_), steps - 1);
  std::string message = "run stopped: step limit of " + std::to_string(steps - 1) + " reached";
  EXPECT_EQ(error(), message + "|qmod1|9");
  EXPECT_EQ(g_errors, "ENDFUNCTION;\n** " + message + " ** in line 9\n");

  // An endless loop stops too, and the same interpreter runs on.
  QSetRunLimit(q_, 10000, 0);
  EXPECT_EQ(QRunText(q_, kEndless, 0), 0);
  EXPECT_EQ(error(), "run stopped: step limit of 10000 reached|qmod1|4");
  int32_t r = 0;
  EXPECT_EQ(QEvaluate(q_, "6*7", &r, 0), 1);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_NONE);

  // 0 lifts the bound.
  QSetRunLimit(q_, 0, 0);
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1);
}

TEST_F(QBoundTest, TimeBoundStopsAnEndlessRun) {
  QSetRunLimit(q_, 0, 30);
  EXPECT_EQ(QRunText(q_, kEndless, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_TIME);
  EXPECT_EQ(error().rfind("run stopped: time limit of 30 ms reached|qmod1|", 0), 0u) << error();
  // The deadline is taken anew for every run.
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_NONE);
}

TEST_F(QBoundTest, StopRequestsStopTheRunTheyReach) {
  // From inside the run, as a signal handler on this thread would.
  const char* selfStop =
      "FUNCTION VOID main(VOID)\n  stoptarget();\n  REPEAT\n  UNTIL (1);\nENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, selfStop, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_REQUEST);
  EXPECT_EQ(error().rfind("run stopped on request|qmod1|", 0), 0u) << error();
  // Used up: the next run completes.
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1) << error();

  // Made between runs: the next run stops at its first statement.
  QRequestStop(q_);
  EXPECT_EQ(QRunText(q_, kCounting, 0), 0);
  EXPECT_EQ(error(), "run stopped on request|qmod1|5");
  EXPECT_EQ(QGetSteps(q_), 0u);
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1);

  // From another thread, while the run loops.
  const char* waiting =
      "FUNCTION VOID main(VOID)\n  started();\n  REPEAT\n  UNTIL (1);\nENDFUNCTION;\n";
  std::thread stopper([this]() {
    while (g_started.load() == 0) std::this_thread::yield();
    QRequestStop(q_);
  });
  EXPECT_EQ(QRunText(q_, waiting, 0), 0);
  stopper.join();
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_REQUEST);
}

TEST_F(QBoundTest, EvalRunsInsideItsCallersBound) {
  // The text given to EVAL can hold statements: an endless loop in it.
  const char* evalLoop =
      "FUNCTION VOID main(VOID)\n  INT r;\n  r = EVAL(\"1; REPEAT UNTIL (1)\");\nENDFUNCTION;\n";
  QSetRunLimit(q_, 5000, 0);
  EXPECT_EQ(QRunText(q_, evalLoop, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_STEPS);
  // Reported once, by the caller, at its EVAL.
  EXPECT_EQ(
      g_errors,
      "  r = EVAL(\"1; REPEAT UNTIL (1)\");\n** run stopped: step limit of 5000 reached ** in line 3\n");
  EXPECT_EQ(QGetSteps(q_), 5000u);

  QSetRunLimit(q_, 0, 30);
  EXPECT_EQ(QRunText(q_, evalLoop, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_TIME);

  // A request for the caller stops the EVAL run and then the caller.
  QSetRunLimit(q_, 0, 0);
  const char* evalStop =
      "FUNCTION VOID main(VOID)\n  INT r;\n  r = EVAL(\"stoptarget(); REPEAT UNTIL (1)\");\n  PRINT(r);\nENDFUNCTION;\n";
  EXPECT_EQ(QRunText(q_, evalStop, 0), 0);
  EXPECT_EQ(QGetStopReason(q_), Q_STOP_REQUEST);
  EXPECT_EQ(error(), "run stopped on request|qmod1|3");
  EXPECT_EQ(QRunText(q_, kCounting, 0), 1);

  // Without a bound, EVAL and its errors behave as before.
  int32_t r = 0;
  EXPECT_EQ(QEvaluate(q_, "EVAL(\"2*\") + EVAL(\"3\")", &r, 0), 1);
  EXPECT_EQ(r, 3);
}

}  // namespace
