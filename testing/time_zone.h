// Runs a test in a fixed time zone: sets TZ for as long as the object lives
// and puts the process's previous TZ (or its absence) back afterwards.
#ifndef QUORVI_TESTING_TIME_ZONE_H_
#define QUORVI_TESTING_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <string>

namespace quorvi {
namespace testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    Set(tz);
  }
  ~ScopedTimeZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Switches to another zone; the one from before the object stays saved.
  static void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_TIME_ZONE_H_
