// What reaches a running host from outside its devices: stop and reload
// requests (from SIGINT, SIGTERM and SIGHUP through SignalWatcher, or from
// a test) and wake-ups from its own threads (a bounded device finished, a
// unit's script failed, the output closed). The host's main thread waits
// here; nothing polls.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTSIGNALS_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTSIGNALS_H_

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvi {
namespace buzzerhost {

class HostSignals {
 public:
  enum Event { kStop, kReload, kWake };

  void requestStop();
  void requestReload();
  void wake();
  bool stopRequested() const;

  // Waits for the next event: kStop once a stop was requested (and from
  // then on), else a pending reload, else a wake-up. Reloads requested
  // before the host takes one are one reload (a reload reads every file as
  // it is then): a burst of SIGHUPs costs one or two reloads, not one each.
  Event wait();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool reload_ = false;
  bool woken_ = false;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so that every
// thread started after it keeps them blocked, and takes them on a thread of
// its own (signalfd): SIGINT and SIGTERM request a stop, SIGHUP a reload.
// Construct it first in main, before any other thread exists.
class SignalWatcher {
 public:
  explicit SignalWatcher(HostSignals* pSignals);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  bool ok() const { return signalFd_ >= 0; }

 private:
  void run();

  HostSignals* signals_;
  int signalFd_ = -1;
  int quitRead_ = -1;
  int quitWrite_ = -1;
  std::thread thread_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTSIGNALS_H_
