/*
 * Keeps a due time for each connection while one thread sleeps until the earliest, then shuts down
 * the sockets that are late. opened() and answered() set a due time and wake the thread;
 * received() suspends it. A late connection keeps its entry and duplicate descriptor until
 * closed() or a repeated opened() releases them, or the object is destroyed.
 */
#include "tools/buzzerhost/status/requestDeadlines.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvi {
namespace buzzerhost {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit) : limit_(limit) {}

RequestDeadlines::~RequestDeadlines() {
  // The thread must have ended before the descriptors it uses are closed.
  stop();
  for (auto& e : entries_) close(e.second.fd);
}

void RequestDeadlines::start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { watch(); });
}

void RequestDeadlines::stop() {
  {
    // Setting the flag under the mutex means watch() cannot miss the wake between testing it and
    // waiting. The lock is released before the join because the thread needs it to finish.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RequestDeadlines::opened(const void* connection, int fd) {
  const int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entries_[connection];
  // A key that is opened again replaces its entry, so the old duplicate is closed first.
  if (e.fd >= 0) close(e.fd);
  e.fd = copy;
  e.due = Clock::now() + limit_;
  wake_.notify_all();
}

void RequestDeadlines::closed(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = entries_.find(connection);
  if (found == entries_.end()) return;
  if (found->second.fd >= 0) close(found->second.fd);
  entries_.erase(found);
}

void RequestDeadlines::received(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = entries_.find(connection);
  // No wake is needed: the thread at worst wakes at the old time, finds nothing due and sleeps
  // again.
  if (found != entries_.end()) found->second.due = Clock::time_point::max();
}

void RequestDeadlines::answered(const void* connection) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto found = entries_.find(connection);
  if (found == entries_.end()) return;
  found->second.due = Clock::now() + limit_;
  wake_.notify_all();
}

size_t RequestDeadlines::open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

uint64_t RequestDeadlines::shutDown() const {
  std::lock_guard<std::mutex> lock(mu_);
  return shutDown_;
}

void RequestDeadlines::watch() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& e : entries_) {
      if (e.second.due <= now) {
        // The server sees the end of the stream and closes the connection.
        if (e.second.fd >= 0) shutdown(e.second.fd, SHUT_RDWR);
        // Clearing the due time keeps later passes from counting this connection again.
        e.second.due = Clock::time_point::max();
        ++shutDown_;
      } else if (e.second.due < next) {
        next = e.second.due;
      }
    }
    if (next == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}

}  // namespace buzzerhost
}  // namespace quorvi
