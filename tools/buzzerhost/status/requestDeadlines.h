// Bounds the time a client may take to send one request, head and body: a
// connection whose request is not in by its deadline is shut down, which
// makes the server close it. An idle time-out alone does not do this, since
// every byte resets it: 64 clients sending a byte every few seconds would
// hold every connection for ever. The deadline runs from the connection's
// opening, or from the previous answer on a kept-alive connection; it stops
// while a request is being served.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_REQUESTDEADLINES_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_REQUESTDEADLINES_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace quorvi {
namespace buzzerhost {

class RequestDeadlines {
 public:
  explicit RequestDeadlines(std::chrono::milliseconds limit);
  ~RequestDeadlines();  // stops the watch
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;

  // Starts and stops the thread that shuts late connections down.
  void start();
  void stop();

  // A new connection and its socket: its first request is due within the
  // limit. The socket is duplicated, so that a shut-down never reaches a
  // descriptor number the server has closed and reused meanwhile.
  void opened(const void* connection, int fd);
  void closed(const void* connection);
  // The request is in: no deadline while it is served.
  void received(const void* connection);
  // The answer is out: the next request is due within the limit.
  void answered(const void* connection);

  size_t open() const;        // connections known now
  uint64_t shutDown() const;  // connections shut down for being late, so far

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int fd = -1;
    Clock::time_point due = Clock::time_point::max();  // max: none
  };
  void watch();

  const std::chrono::milliseconds limit_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<const void*, Entry> entries_;
  uint64_t shutDown_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_REQUESTDEADLINES_H_
