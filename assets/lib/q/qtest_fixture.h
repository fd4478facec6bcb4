// Test fixture of the Q host interface tests: the shared symbol space set
// up and one interpreter created for each test, freed after it, with the
// error output captured.
#ifndef QUORVI_ASSETS_LIB_Q_QTEST_FIXTURE_H_
#define QUORVI_ASSETS_LIB_Q_QTEST_FIXTURE_H_

#include <string>

#include "assets/lib/q/q.h"
#include "gtest/gtest.h"

// What the interpreters wrote to the error output during the test.
inline std::string g_qErrors;
inline void QCaptureError(const char* pszText) { g_qErrors += pszText; }

class QInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSymbolsInit();
    QOutputs outputs{};
    outputs.pfnError = QCaptureError;
    QSetOutput(&outputs);
    g_qErrors.clear();
    q_ = QCreate();
    ASSERT_NE(q_, nullptr);
  }
  void TearDown() override {
    QDestroy(q_);
    QSetOutput(nullptr);
    QSymbolsFree();
  }

  // The error record of the last error.
  std::string error() {
    char buf[256];
    QGetError(q_, buf, sizeof buf);
    return buf;
  }

  QInterpreter* q_ = nullptr;
};

#endif  // QUORVI_ASSETS_LIB_Q_QTEST_FIXTURE_H_
