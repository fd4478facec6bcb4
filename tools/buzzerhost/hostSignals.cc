/*
 * Keeps stop, reload and wake-up requests as flags under one mutex and hands them to the waiting
 * thread one at a time. A second thread reads blocked signals from a signalfd and turns them into
 * stop or reload requests. Each request sets its flag before notifying, so one made before wait()
 * is not lost.
 */
#include "tools/buzzerhost/hostSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace quorvi {
namespace buzzerhost {

void HostSignals::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
}

void HostSignals::requestReload() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    reload_ = true;
  }
  cv_.notify_all();
}

void HostSignals::wake() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool HostSignals::stopRequested() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stop_;
}

HostSignals::Event HostSignals::wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return stop_ || reload_ || woken_; });
  // stop_ is never cleared, so every later call returns kStop at once. With reload_ and woken_
  // both set, this call returns kReload and the next kWake.
  if (stop_) return kStop;
  if (reload_) {
    reload_ = false;
    return kReload;
  }
  woken_ = false;
  return kWake;
}

SignalWatcher::SignalWatcher(HostSignals* pSignals) : signals_(pSignals) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Must precede the signalfd: an unblocked SIGHUP would take its default action and end the
  // process.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  int quit[2];
  if (pipe2(quit, O_CLOEXEC) != 0) return;
  quitRead_ = quit[0];
  quitWrite_ = quit[1];
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  if (signalFd_ < 0) return;
  thread_ = std::thread([this] { run(); });
}

SignalWatcher::~SignalWatcher() {
  if (thread_.joinable()) {
    const char quit = 'q';
    while (write(quitWrite_, &quit, 1) < 0 && errno == EINTR) {
    }
    // Joined before the descriptors close, because run() still polls them.
    thread_.join();
  }
  for (int fd : {signalFd_, quitRead_, quitWrite_}) {
    if (fd >= 0) close(fd);
  }
}

void SignalWatcher::run() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {quitRead_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the signal, so quitting wins when both are ready.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info;
    if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (info.ssi_signo == SIGHUP) {
      signals_->requestReload();
    } else {
      signals_->requestStop();
    }
  }
}

}  // namespace buzzerhost
}  // namespace quorvi
