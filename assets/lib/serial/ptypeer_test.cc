/*
 * Tests the scripted peer over a real pseudo-terminal, with Line acting as the program that opened
 * the port. Waits are bounded, so a missing answer shows up as a short string or a false result
 * instead of a hang.
 */
#include "assets/lib/serial/ptypeer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace {

using quorvi::testing::PtyPeer;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// The other end of the line, opened like a serial port.
class Line {
 public:
  explicit Line(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Line() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // A failed assertion leaves only this method, not the calling test.
  void Write(const std::string& s) const {
    ASSERT_EQ(write(fd_, s.data(), s.size()), ssize_t(s.size()));
  }
  // Reads until n bytes came or the time is up.
  std::string Read(size_t n, Millis within) const {
    // May return more than n bytes, since each read takes whatever is there up to 256; surplus
    // output thus fails the caller's comparison.
    std::string got;
    auto until = Clock::now() + within;
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<Millis>(until - Clock::now()).count();
      if (left <= 0) break;
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[256];
      ssize_t r = read(fd_, buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

 private:
  int fd_;
};

TEST(PtyPeer, AnswersByRuleThenResponder) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  Line line(peer.path());
  ASSERT_GE(line.fd(), 0);
  EXPECT_EQ(peer.comstr("9600,N,8,1"), peer.path() + ":9600,N,8,1");

  peer.answer('a', "A1");
  peer.ignore('b');
  // Upper-cases ASCII letters: 'c' is 99, and 99 - 32 = 67 is 'C'.
  peer.setResponder([](uint8_t c) { return std::string(1, static_cast<char>(c - 32)); });
  line.Write("abc");
  EXPECT_EQ(line.Read(3, Millis(3000)), "A1C");  // 'b' stays unanswered, even by the responder
  EXPECT_EQ(peer.received(), "abc");

  peer.clearRule('b');
  peer.setSilent(true);
  line.Write("a");
  // Silence must last until the peer has read this fourth byte; switched off sooner, the 'a' could
  // still be answered with "A1".
  ASSERT_TRUE(peer.waitReceived(4, Millis(3000)));
  peer.setSilent(false);
  line.Write("b");
  EXPECT_EQ(line.Read(1, Millis(3000)), "B");  // the silent 'a' got nothing
  EXPECT_EQ(peer.received(), "abcab");
}

TEST(PtyPeer, DelaysAndUnaskedBytesKeepTimeOrder) {
  PtyPeer peer;
  Line line(peer.path());
  peer.answer('q', "late", Millis(300));
  line.Write("q");
  // Queued before "1" but due 100 ms later, so it must arrive second.
  peer.send("2", Millis(100));
  peer.send("1");
  EXPECT_EQ(line.Read(2, Millis(3000)), "12");
  EXPECT_EQ(line.Read(4, Millis(50)), "");  // still inside the answer's delay
  EXPECT_EQ(line.Read(4, Millis(3000)), "late");
  EXPECT_TRUE(peer.waitSent(Millis(1000)));
  EXPECT_EQ(peer.sendCount(), 3u);
}

// send() takes the peer's mutex, so this would deadlock if the responder ran with it held. "x" is
// queued during the call and "y" after it returns, hence "xy".
TEST(PtyPeer, ResponderMayCallBackIntoThePeer) {
  PtyPeer peer;
  Line line(peer.path());
  peer.setResponder([&peer](uint8_t) {
    peer.send("x");
    return std::string("y");
  });
  line.Write("?");
  EXPECT_EQ(line.Read(2, Millis(3000)), "xy");
}

TEST(PtyPeer, NotReadingFillsTheLine) {
  PtyPeer peer;
  Line line(peer.path());
  // Must come before the writes, or the peer would drain the line as it fills.
  peer.setReading(false);
  std::string block(4096, 'w');
  size_t accepted = 0;
  for (int i = 0; i < 1024; ++i) {
    ssize_t n = write(line.fd(), block.data(), block.size());
    if (n <= 0) break;
    accepted += static_cast<size_t>(n);
  }
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, 1024u * block.size());  // refused before 4 MiB
  EXPECT_EQ(peer.received(), "");
  peer.setReading(true);
  // Refused bytes never entered the line, so exactly the accepted count comes out.
  EXPECT_TRUE(peer.waitReceived(accepted, Millis(5000)));
  EXPECT_EQ(peer.received().size(), accepted);
}

TEST(PtyPeer, ShutsDownPromptlyWithPendingAnswers) {
  auto start = Clock::now();
  {
    PtyPeer peer;
    peer.send("never", Millis(10000));
    peer.answer('a', "A", Millis(10000));
    Line line(peer.path());
    line.Write("a");
    // Once the byte is counted its answer is queued too, so the destructor meets two items that
    // are 10 s away and must drop both.
    peer.waitReceived(1, Millis(1000));
  }
  EXPECT_LT(Clock::now() - start, Millis(2000));
}

}  // namespace
