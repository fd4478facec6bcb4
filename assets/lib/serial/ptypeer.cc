/*
 * Plays the far end of a serial line on a pseudo-terminal with one worker thread. Bytes read from
 * the master are matched to a rule or the responder, the answers wait in pending_ until due, then
 * move to out_ and are written to the master. The public methods share this state with the thread
 * under mu_, and a pipe interrupts poll() when a change affects what it waits for. cv_ tells
 * waiting callers about received bytes and a drained queue.
 */
#include "assets/lib/serial/ptypeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace quorvi {
namespace testing {

namespace {

// The master must not block, because the thread reads and writes it while holding mu_, and a
// stalled call would hold up every method that needs the lock.
void SetFlags(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Milliseconds from now until due, rounded up, for poll().
int PollTimeout(PtyPeer::Clock::time_point now, PtyPeer::Clock::time_point due) {
  if (due <= now) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
  // Rounding down would end poll() early and make the loop spin until the due time: 1200 us gives
  // (1200 + 999) / 1000 = 2 ms, not 1. The cap keeps a far due time within poll()'s int.
  return static_cast<int>(std::min<long long>((us + 999) / 1000, INT_MAX));
}

}  // namespace

// Descriptors stay in locals until everything needed has been opened. An early return therefore
// leaves the members at -1, ok() false and no thread to join.
PtyPeer::PtyPeer() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
  char name[128];
  int pipefd[2];
  if (ptsname_r(master, name, sizeof name) != 0 || pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(master);
    close(slave);
    return;
  }
  // Raw slave side: nothing typed at the peer is echoed or altered before
  // the code under test sets its own attributes.
  struct termios t;
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
  }
  SetFlags(master);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  master_ = master;
  slave_ = slave;
  wakeRead_ = pipefd[0];
  wakeWrite_ = pipefd[1];
  path_ = name;
  // Started last, since Run() uses the descriptors at once.
  thread_ = std::thread(&PtyPeer::Run, this);
}

PtyPeer::~PtyPeer() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    Wake();
    thread_.join();
  }
  // Closed only after the join, as the thread polls these descriptors until it ends.
  for (int fd : {master_, slave_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) close(fd);
  }
}

std::string PtyPeer::comstr(const std::string& params) const { return path_ + ":" + params; }

// Replaces an earlier rule for the same byte. Answers already queued are unaffected, and no
// wake-up is needed because rules are looked up only when a byte arrives.
void PtyPeer::answer(uint8_t in, const std::string& out, Millis delay) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_[in] = Rule{false, out, delay};
}

void PtyPeer::ignore(uint8_t in) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_[in] = Rule{true, std::string(), Millis(0)};
}

void PtyPeer::clearRule(uint8_t in) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.erase(in);
}

void PtyPeer::setResponder(Responder responder, Millis delay) {
  std::lock_guard<std::mutex> lock(mu_);
  responder_ = std::move(responder);
  responderDelay_ = delay;
}

void PtyPeer::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  silent_ = silent;
}

void PtyPeer::send(const std::string& bytes, Millis delay) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    Queue(bytes, delay);
  }
  // The thread may be in poll() with no time-out, or with one computed for a later item, so it has
  // to work out its timeout again.
  Wake();
}

void PtyPeer::setReading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    reading_ = reading;
  }
  Wake();
}

std::string PtyPeer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

// Counts from the peer's creation, since received_ is never cleared; n is a total, not a number of
// new bytes.
bool PtyPeer::waitReceived(size_t n, Millis timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

PtyPeer::Clock::time_point PtyPeer::lastSendTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lastSend_;
}

uint64_t PtyPeer::sendCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sends_;
}

// Only looks at answers already queued. A byte still unread in the pty does not count, so wait for
// it with waitReceived first.
bool PtyPeer::waitSent(Millis timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return pending_.empty() && out_.empty(); });
}

void PtyPeer::Wake() {
  if (wakeWrite_ < 0) return;
  char c = 1;
  // A full pipe already guarantees a wake-up.
  ssize_t ignored = write(wakeWrite_, &c, 1);
  (void)ignored;
}

void PtyPeer::Queue(std::string bytes, Millis delay) {
  if (bytes.empty()) return;
  Pending p{Clock::now() + delay, std::move(bytes)};
  // upper_bound places an item behind those with the same due time, which keeps equal times in
  // queueing order.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), p.due,
                             [](Clock::time_point due, const Pending& q) { return due < q.due; });
  pending_.insert(at, std::move(p));
}

// Joins everything due into out_ and tries one write, so several due items may go out together and
// count as one send. What the pty does not take stays in out_ for the next round.
void PtyPeer::WriteDue(Clock::time_point now) {
  auto due = pending_.begin();
  while (due != pending_.end() && due->due <= now) {
    out_ += due->bytes;
    ++due;
  }
  pending_.erase(pending_.begin(), due);
  if (out_.empty()) return;
  // Taken before the write, so the other side cannot have seen the bytes earlier than
  // lastSendTime().
  Clock::time_point before = Clock::now();
  ssize_t n = write(master_, out_.data(), out_.size());
  if (n > 0) {
    out_.erase(0, static_cast<size_t>(n));
    lastSend_ = before;
    ++sends_;
  }
  if (pending_.empty() && out_.empty()) cv_.notify_all();
}

void PtyPeer::HandleInput(std::unique_lock<std::mutex>& lock, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    received_.push_back(static_cast<char>(b));
    if (silent_) continue;
    auto rule = rules_.find(b);
    // A fixed rule settles the byte even when it is silent; the responder is not asked.
    if (rule != rules_.end()) {
      if (!rule->second.silent) Queue(rule->second.out, rule->second.delay);
      continue;
    }
    if (!responder_) continue;
    // The responder runs unlocked so that it may call back into the peer.
    Responder responder = responder_;
    // Copied under the lock like the responder, because setResponder may replace both during the
    // unlocked call.
    Millis delay = responderDelay_;
    lock.unlock();
    std::string out = responder(b);
    lock.lock();
    Queue(std::move(out), delay);
  }
  cv_.notify_all();
}

// Holds mu_ except while polling, pausing or running a responder.
void PtyPeer::Run() {
  uint8_t buf[4096];
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    Clock::time_point now = Clock::now();
    WriteDue(now);
    // pending_ is sorted, so its front is the next moment anything falls due; with nothing
    // pending, only the line or the pipe ends the wait.
    int timeout = pending_.empty() ? -1 : PollTimeout(now, pending_.front().due);
    struct pollfd fds[2];
    fds[0] = {wakeRead_, POLLIN, 0};
    // POLLOUT is requested only when bytes are left over, since a writable line would otherwise
    // end every poll() at once.
    fds[1] = {master_, static_cast<short>((reading_ ? POLLIN : 0) | (out_.empty() ? 0 : POLLOUT)),
              0};
    lock.unlock();
    int rc = poll(fds, 2, timeout);
    if (rc > 0 && (fds[0].revents & POLLIN)) {
      // Empties the pipe, so any number of wake-ups costs a single pass.
      while (read(wakeRead_, buf, sizeof buf) > 0) {
      }
    }
    lock.lock();
    // Read under the lock and only while reading is still on: a
    // setReading(false) that returned before the other side wrote must keep
    // those bytes in the pty, even when this poll began before it.
    ssize_t n = 0;
    if (rc > 0 && (fds[1].revents & POLLIN) && reading_) n = read(master_, buf, sizeof buf);
    if (n > 0) HandleInput(lock, buf, static_cast<size_t>(n));
    if (rc > 0 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) && n <= 0) {
      // The slave side is gone for the moment; do not spin on it.
      lock.unlock();
      usleep(1000);
      lock.lock();
    }
  }
}

}  // namespace testing
}  // namespace quorvi
