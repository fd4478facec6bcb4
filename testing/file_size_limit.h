// Caps the size of files the process may write (RLIMIT_FSIZE) for as long
// as the object lives, with SIGXFSZ ignored, so that a write past the cap
// stops part-way with EFBIG, also for root. Restores both when it goes.
#ifndef QUORVI_TESTING_FILE_SIZE_LIMIT_H_
#define QUORVI_TESTING_FILE_SIZE_LIMIT_H_

#include <signal.h>
#include <sys/resource.h>

namespace quorvi {
namespace testing {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    struct rlimit small = old_;
    small.rlim_cur = bytes;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  // Whether the cap is in force.
  bool ok() const { return ok_; }

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
  bool ok_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_FILE_SIZE_LIMIT_H_
