#include "tools/buzzerhost/hostSignals.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace buzzerhost {
namespace {

// A burst of reload requests before the host takes one is one reload; one
// that comes while a reload runs gives one more. A stop wins over both.
TEST(HostSignalsTest, ReloadRequestsFoldUntilTaken) {
  HostSignals signals;
  for (int i = 0; i < 100; ++i) signals.requestReload();
  EXPECT_EQ(HostSignals::kReload, signals.wait());
  signals.requestReload();  // during that reload
  signals.wake();
  EXPECT_EQ(HostSignals::kReload, signals.wait());
  EXPECT_EQ(HostSignals::kWake, signals.wait());
  signals.requestReload();
  signals.requestStop();
  EXPECT_EQ(HostSignals::kStop, signals.wait());
  EXPECT_EQ(HostSignals::kStop, signals.wait());
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
