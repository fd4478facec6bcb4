// A scriptable peer on the master side of a pseudo-terminal, for tests and
// simulated devices. Code under test opens path() (the slave side) like a
// serial port; the peer reads what it writes on its own thread and answers
// by rule: a fixed answer for a byte (optionally after a delay), silence,
// or a responder function for every other byte. It can also send unasked
// bytes and stop reading so that the other side's writes fill up.
//
// Every method may be called from any thread. The destructor stops the
// thread promptly (pending delayed answers are dropped) and closes the pty.
#ifndef QUORVI_ASSETS_LIB_SERIAL_PTYPEER_H_
#define QUORVI_ASSETS_LIB_SERIAL_PTYPEER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvi {
namespace testing {

class PtyPeer {
 public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;
  // Answer to one byte read from the line; empty for none.
  using Responder = std::function<std::string(uint8_t)>;

  // Opens the pty (slave side in raw mode, kept open by the peer so the
  // line never hangs up) and starts the thread. ok() tells whether it worked.
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_ >= 0; }
  // Slave device path, e.g. "/dev/pts/3".
  const std::string& path() const { return path_; }
  // path() + ":" + params, ready for XPLBuildDCB.
  std::string comstr(const std::string& params = "9600,N,8,1") const;
  // The peer's own descriptor of the slave side (for reading attributes).
  int slaveFd() const { return slave_; }

  // Rules, consulted in this order for each byte read:
  // silent mode, a fixed rule for the byte, the responder. No rule: no answer.
  void answer(uint8_t in, const std::string& out, Millis delay = Millis(0));
  void ignore(uint8_t in);  // fixed rule: stay silent on this byte
  void clearRule(uint8_t in);
  void setResponder(Responder responder, Millis delay = Millis(0));
  void setSilent(bool silent);  // read everything, answer nothing

  // Unasked bytes, now or after a delay.
  void send(const std::string& bytes, Millis delay = Millis(0));

  // While not reading, the peer leaves the line's bytes in the pty, so the
  // other side's non-blocking writes fill up and then are refused.
  void setReading(bool reading);

  // Everything read from the line so far.
  std::string received() const;
  // Waits until at least n bytes were read in total; false on time-out.
  bool waitReceived(size_t n, Millis timeout) const;
  // When the last peer write to the line happened, and how many writes
  // there were (for latency measurements).
  Clock::time_point lastSendTime() const;
  uint64_t sendCount() const;
  // Waits until every queued answer and send has been written; false on
  // time-out.
  bool waitSent(Millis timeout) const;

 private:
  struct Rule {
    bool silent;
    std::string out;
    Millis delay;
  };
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };

  void Run();
  void Wake();
  void HandleInput(std::unique_lock<std::mutex>& lock, const uint8_t* data, size_t n);
  void Queue(std::string bytes, Millis delay);  // mu_ held
  void WriteDue(Clock::time_point now);         // mu_ held

  int master_ = -1;
  int slave_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string path_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stop_ = false;
  bool silent_ = false;
  bool reading_ = true;
  std::map<uint8_t, Rule> rules_;
  Responder responder_;
  Millis responderDelay_{0};
  std::vector<Pending> pending_;  // ordered by due time, then by queueing
  std::string out_;               // due bytes not yet accepted by the pty
  std::string received_;
  Clock::time_point lastSend_{};
  uint64_t sends_ = 0;
  std::thread thread_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_ASSETS_LIB_SERIAL_PTYPEER_H_
