#include "assets/lib/serial/xplport.h"

#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/lib/serial/line_speeds.h"
#include "assets/lib/serial/ptypeer.h"
#include "assets/lib/serial/report_capture.h"
#include "gtest/gtest.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::PtyPeer;
using quorvi::testing::ReportCapture;
using quorvi::testing::TempDir;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

const char kNull[] = "/dev/null:9600,N,8,1";

struct TraceEvent {
  int32_t event;
  int32_t port;
  std::string data;
  bool operator==(const TraceEvent& o) const {
    return event == o.event && port == o.port && data == o.data;
  }
};

std::ostream& operator<<(std::ostream& os, const TraceEvent& e) {
  os << "{" << e.event << ", port " << e.port << ", ";
  for (unsigned char c : e.data) os << std::hex << int(c) << std::dec << " ";
  return os << "}";
}

struct TraceLog {
  std::vector<TraceEvent> events;
  static void Callback(void* user, int32_t event, int32_t port, const uint8_t* data,
                       int32_t length) {
    static_cast<TraceLog*>(user)->events.push_back(
        {event, port, std::string(reinterpret_cast<const char*>(data), length)});
  }
};

std::string Word(uint16_t w) {
  return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The texts reported since the last take, each checked to be at level.
Texts TakeAt(int level) {
  for (const auto& r : ReportCapture::reports()) EXPECT_EQ(r.level, level) << r.text;
  return ReportCapture::Take();
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Every test starts with an empty port table and leaves one behind.
class XPLPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.ok()); }
  void TearDown() override {
    for (int32_t h = 1; h <= XPL_MAX_PORTS; ++h) XPLClose(h);
    XPLSetTraceCallback(nullptr, nullptr);
  }

  int32_t Open(const std::string& comstr, int32_t bufferSize = 128, TraceLog* trace = nullptr) {
    XPLDCB dcb;
    if (!XPLBuildDCB(comstr.c_str(), &dcb, nullptr)) return 0;
    return XPLOpen(&dcb, bufferSize, 128, trace, trace ? &TraceLog::Callback : nullptr);
  }
  int32_t OpenPeer(int32_t bufferSize = 128, TraceLog* trace = nullptr) {
    int32_t h = Open(peer_.comstr(), bufferSize, trace);
    ReportCapture::Take();
    return h;
  }

  // Waits until the ring holds n bytes (the pty delivers asynchronously).
  static bool WaitRx(int32_t h, int32_t n) {
    uint8_t b;
    auto until = Clock::now() + Millis(3000);
    while (Clock::now() < until) {
      if (XPLPeekChar(h, n, &b)) return true;
      std::this_thread::sleep_for(Millis(1));
    }
    return false;
  }

  // Waits until the terminal's input queue (not yet read into a ring)
  // holds n bytes.
  bool WaitQueued(int n) {
    int queued = 0;
    for (auto until = Clock::now() + Millis(3000); Clock::now() < until;) {
      if (ioctl(peer_.slaveFd(), FIONREAD, &queued) == 0 && queued >= n) return queued == n;
      std::this_thread::sleep_for(Millis(1));
    }
    return false;
  }

  ReportCapture capture_;
  PtyPeer peer_;
};

TEST_F(XPLPortTest, OpenSetsRawModeAndCloseRestoresTheAttributes) {
  // Distinctive cooked attributes to find again after close.
  struct termios before;
  ASSERT_EQ(tcgetattr(peer_.slaveFd(), &before), 0);
  before.c_lflag = ECHO | ICANON | ISIG;
  before.c_oflag = OPOST | ONLCR;
  before.c_cc[VMIN] = 1;
  before.c_cc[VTIME] = 5;
  cfsetspeed(&before, B1200);
  ASSERT_EQ(tcsetattr(peer_.slaveFd(), TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(peer_.slaveFd(), &before), 0);

  // The pseudo-terminal driver forces CS8 and clears PARENB, so character
  // size and parity enable are checked only where a pty keeps them.
  struct Case {
    const char* params;
    speed_t speed;
    tcflag_t cflag;  // kept bits that must be set
    tcflag_t notCflag;
    tcflag_t iflag;
  } cases[] = {
      {"9600,N,8,1", B9600, CS8 | CLOCAL | CREAD, CSTOPB | PARODD, IGNPAR},
      {"19200,O,8,2", B19200, CS8 | CSTOPB | PARODD | CLOCAL | CREAD, 0, INPCK},
      {"230400,e,8,1", B230400, CS8 | CLOCAL | CREAD, CSTOPB | PARODD, INPCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    int32_t h = Open(peer_.comstr(c.params));
    ASSERT_EQ(h, 1);
    struct termios t;
    ASSERT_EQ(tcgetattr(peer_.slaveFd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARODD | CLOCAL | CREAD | CRTSCTS), c.cflag);
    EXPECT_EQ(t.c_cflag & c.notCflag, 0u);
    EXPECT_EQ(t.c_iflag, c.iflag);
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);  // no echo, no canonical mode, no signals
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    EXPECT_EQ(XPLClose(h), 1);
    ASSERT_EQ(tcgetattr(peer_.slaveFd(), &t), 0);
    EXPECT_EQ(t.c_cflag, before.c_cflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&t), B1200);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 5);
  }
}

TEST_F(XPLPortTest, EverySupportedSpeedReachesTheLine) {
  for (const auto& s : quorvi::testing::kLineSpeeds) {
    SCOPED_TRACE(s.baud);
    int32_t h = Open(peer_.comstr(std::to_string(s.baud) + ",N,8,1"));
    ASSERT_EQ(h, 1);
    struct termios t;
    ASSERT_EQ(tcgetattr(peer_.slaveFd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), s.speed);
    EXPECT_EQ(cfgetospeed(&t), s.speed);
    XPLClose(h);
  }
}

TEST_F(XPLPortTest, SecondOpenerInAnotherProcessIsRefusedByTheLock) {
  int32_t h = OpenPeer();
  ASSERT_EQ(h, 1);

  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ReportCapture::Take();
    int32_t other = Open(peer_.comstr());
    Texts texts = ReportCapture::Take();
    bool refused =
        other == 0 && texts.size() == 1 && StartsWith(texts[0], peer_.path() + ": lock: ");
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The first holder still has its lock and its line.
  int fd = open(peer_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  peer_.answer('Q', "A");
  EXPECT_EQ(XPLWrite(h, "Q", 1), 1);
  uint8_t b = 0;
  EXPECT_EQ(XPLGetCharTimeout(h, &b, 2000), 1);
  EXPECT_EQ(b, 'A');

  // Closing releases the lock.
  XPLClose(h);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

TEST_F(XPLPortTest, SevenSlotsThenTheFreedHandleIsReused) {
  for (int32_t want = 1; want <= 7; ++want) EXPECT_EQ(Open(kNull), want);
  ReportCapture::Take();
  EXPECT_EQ(Open(kNull), 0);
  EXPECT_EQ(ReportCapture::Take(), Texts{});  // a full table is not reported
  XPLClose(4);
  EXPECT_EQ(Open(kNull), 4);
}

TEST_F(XPLPortTest, HandlesThatNameNoPortFailEverywhere) {
  ASSERT_EQ(Open(kNull), 1);
  ASSERT_EQ(Open(kNull), 2);
  XPLClose(2);
  uint8_t b = 0;
  uint16_t w = 7;
  char buf[4];
  const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> ops = {
      {"GetChar", [&](int32_t h) { return XPLGetChar(h, &b); }},
      {"PeekChar", [&](int32_t h) { return XPLPeekChar(h, 1, &b); }},
      {"UngetChar", [&](int32_t h) { return XPLUngetChar(h, 0); }},
      {"Read", [&](int32_t h) { return XPLRead(h, buf, 4); }},
      {"GetCharPoll", [&](int32_t h) { return XPLGetCharPoll(h, &b, 0, 10); }},
      {"GetCharTimeout", [&](int32_t h) { return XPLGetCharTimeout(h, &b, 0); }},
      {"GetCharTimeoutSec", [&](int32_t h) { return XPLGetCharTimeoutSec(h, &b, 0); }},
      {"PutChar", [&](int32_t h) { return XPLPutChar(h, 'x'); }},
      {"Write", [&](int32_t h) { return XPLWrite(h, "xy", 2); }},
      {"GetRxCount", [&](int32_t h) { return XPLGetRxCount(h); }},
      {"FlushInput", [&](int32_t h) { return XPLFlushInput(h); }},
      {"FlushInputDelayed", [&](int32_t h) { return XPLFlushInputDelayed(h, 0); }},
      {"SetModemLines", [&](int32_t h) { return XPLSetModemLines(h, XPL_SET_DTR); }},
      {"GetModemStatus", [&](int32_t h) { return XPLGetModemStatus(h, &w); }},
  };
  for (int32_t h : {0, 2, 8, -1}) {
    for (const auto& op : ops) EXPECT_EQ(op.second(h), 0) << op.first << " handle " << h;
    EXPECT_EQ(w, 0);
    EXPECT_EQ(XPLClose(h), 1);
  }
  // The open port is untouched by all of it.
  EXPECT_EQ(XPLPutChar(1, 'x'), 1);
  EXPECT_EQ(XPLGetVersion(), 1225);
}

TEST_F(XPLPortTest, OpenFailuresAreReportedAndFreeTheSlot) {
  TempDir dir;
  const std::string file = dir.Write("plain", "not a tty");
  XPLDCB noColon;
  ASSERT_EQ(XPLBuildDCB(kNull, &noColon, nullptr), 1);
  std::strcpy(noColon.comstr, "/dev/null");
  XPLDCB unterminated;
  ASSERT_EQ(XPLBuildDCB(kNull, &unterminated, nullptr), 1);
  std::memset(unterminated.comstr, 'x', sizeof unterminated.comstr);

  EXPECT_EQ(Open("/nonexistent/tty:9600,N,8,1"), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{"/nonexistent/tty: open: No such file or directory"});
  EXPECT_EQ(Open(file + ":9600,N,8,1"), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{file + ": get attribs: Inappropriate ioctl for device"});
  EXPECT_EQ(XPLOpenNoTrace(&noColon, 128), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{"invalid comstr: /dev/null"});
  EXPECT_EQ(XPLOpenCompat(&unterminated, 128), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{"invalid comstr: " + std::string(127, 'x')});
  // A port whose ring holds nothing could never receive a byte.
  EXPECT_EQ(Open(kNull, 0), 0);
  EXPECT_EQ(Open(kNull, -1), 0);
  EXPECT_EQ(XPLOpenNoTrace(nullptr, 128), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{});

  // Parameters are checked when the line is configured, also for the null
  // device; a pty left unconfigured is unlocked again.
  XPLDCB bad;
  ASSERT_EQ(XPLBuildDCB(peer_.comstr().c_str(), &bad, nullptr), 1);
  bad.baudRate = 14400;
  EXPECT_EQ(XPLOpenNoTrace(&bad, 128), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), Texts{peer_.path() + ": invalid baudrate: 14400"});
  std::strcpy(bad.comstr, kNull);
  EXPECT_EQ(XPLOpenNoTrace(&bad, 128), 0);
  ReportCapture::Take();

  // The lock on the file was dropped, and no slot was leaked.
  int fd = open(file.c_str(), O_RDONLY);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  EXPECT_EQ(OpenPeer(), 1);
}

TEST_F(XPLPortTest, RefusedAttributesCloseThePort) {
  // A background process group of the terminal's own session is refused
  // attribute changes: the kernel sends it SIGTTOU, and with a handler
  // installed without SA_RESTART the change fails with EINTR. A child
  // makes a session with the pty as its terminal; a grandchild in a group
  // of its own opens the port.
  const std::string path = peer_.path();
  const std::string comstr = peer_.comstr();
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (setsid() == -1 || ioctl(peer_.slaveFd(), TIOCSCTTY, 0) != 0) _exit(2);
    pid_t grandchild = fork();
    if (grandchild == 0) {
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = [](int) {};
      if (setpgid(0, 0) != 0 || sigaction(SIGTTOU, &sa, nullptr) != 0) _exit(2);
      ReportCapture::Take();
      bool refused =
          Open(comstr) == 0 &&
          ReportCapture::Take() == Texts{path + ": put attribs: Interrupted system call"};
      // The port was closed, unlocked and its slot freed.
      int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      bool unlocked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
      bool freed = Open(kNull) == 1;
      _exit(refused && unlocked && freed ? 0 : 1);
    }
    int status = 0;
    if (grandchild == -1 || waitpid(grandchild, &status, WUNTRACED) != grandchild) _exit(3);
    if (WIFSTOPPED(status)) {  // SIGTTOU stopped it: no handler in place
      kill(grandchild, SIGKILL);
      waitpid(grandchild, &status, 0);
      _exit(4);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(XPLPortTest, PtyWithoutModemLinesStillOpens) {
  int32_t h = Open(peer_.comstr());
  ASSERT_EQ(h, 1);
  const std::string refused = peer_.path() + ": get state flags: Inappropriate ioctl for device";
  EXPECT_EQ(ReportCapture::reports(),
            (std::vector<quorvi::testing::Report>{{XDBG_INFO, "using no trace settings"},
                                                  {XDBG_ERROR, refused}}));
  ReportCapture::Take();

  uint16_t w = 99;
  EXPECT_EQ(XPLGetModemStatus(h, &w), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(XPLSetModemLines(h, XPL_SET_DTR), 0);
  EXPECT_EQ(TakeAt(XDBG_ERROR), (Texts{refused, refused}));
}

TEST_F(XPLPortTest, NullDeviceHasNoLockAndRecordedModemLines) {
  TraceLog trace;
  int32_t h = Open(kNull, 128, &trace);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(Open(kNull), 2);  // not locked
  XPLClose(2);
  EXPECT_EQ(ReportCapture::Take(),
            (Texts{"using specific trace settings", "using no trace settings"}));

  uint16_t w = 99;
  EXPECT_EQ(XPLGetModemStatus(h, &w), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(XPLSetModemLines(h, XPL_SET_DTR), 1);
  EXPECT_EQ(XPLGetModemStatus(h, &w), 1);
  EXPECT_EQ(w, XPL_MS_DTR);
  EXPECT_EQ(XPLSetModemLines(h, XPL_SET_RTS | XPL_SET_DTR | XPL_CLR_DTR), 1);  // clear wins
  EXPECT_EQ(XPLGetModemStatus(h, &w), 1);
  EXPECT_EQ(w, XPL_MS_RTS);
  EXPECT_EQ(XPLSetModemLines(h, XPL_CLR_RTS), 1);

  uint8_t b;
  EXPECT_EQ(XPLGetChar(h, &b), 0);
  EXPECT_EQ(XPLWrite(h, "vanish", 6), 6);

  const std::vector<TraceEvent> want = {
      {XPL_TRACE_STATE_READ, 0, Word(0)},  // at open
      {XPL_TRACE_STATE_READ, 0, Word(0)},
      {XPL_TRACE_STATE_SET, 0, Word(XPL_MS_DTR)},
      {XPL_TRACE_STATE_READ, 0, Word(XPL_MS_DTR)},
      {XPL_TRACE_STATE_SET, 0, Word(XPL_MS_RTS)},
      {XPL_TRACE_STATE_READ, 0, Word(XPL_MS_RTS)},
      {XPL_TRACE_STATE_SET, 0, Word(0)},
      {XPL_TRACE_SENT, 0, "vanish"},
  };
  EXPECT_EQ(trace.events, want);
  EXPECT_EQ(ReportCapture::Take(), Texts{});
}

TEST_F(XPLPortTest, ReadPeekAndUnget) {
  int32_t h = OpenPeer();
  ASSERT_EQ(h, 1);
  uint8_t buf[4] = {0, 0, 0, 0};
  EXPECT_EQ(XPLUngetChar(h, 0), 0);  // nothing was taken yet
  EXPECT_EQ(XPLRead(h, buf, 4), 0);  // none waiting
  EXPECT_EQ(XPLRead(h, buf, 0), 0);

  peer_.send("xy");
  ASSERT_TRUE(WaitRx(h, 2));
  EXPECT_EQ(XPLGetRxCount(h), 2);
  uint8_t b = 0;
  EXPECT_EQ(XPLPeekChar(h, 1, &b), 1);
  EXPECT_EQ(b, 'x');
  EXPECT_EQ(XPLPeekChar(h, 2, &b), 1);
  EXPECT_EQ(b, 'y');
  EXPECT_EQ(XPLPeekChar(h, 3, &b), 0);
  EXPECT_EQ(XPLRead(h, buf, 4), -2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "xy");

  peer_.send("pq");
  ASSERT_TRUE(WaitRx(h, 2));
  EXPECT_EQ(XPLGetChar(h, &b), 1);
  EXPECT_EQ(b, 'p');
  EXPECT_EQ(XPLUngetChar(h, 'z'), 0);
  EXPECT_EQ(XPLUngetChar(h, 'p'), 1);
  EXPECT_EQ(XPLRead(h, buf, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "pq");

  // A peek reads the device even while bytes are waiting in the ring.
  peer_.send("1");
  ASSERT_TRUE(WaitRx(h, 1));
  peer_.send("2");
  ASSERT_TRUE(WaitQueued(1));
  EXPECT_EQ(XPLGetRxCount(h), 1);
  EXPECT_EQ(XPLPeekChar(h, 2, &b), 1);
  EXPECT_EQ(b, '2');
  EXPECT_EQ(XPLGetRxCount(h), 2);
}

TEST_F(XPLPortTest, SmallRingLeavesTheRestInTheDevice) {
  TraceLog trace;
  int32_t h = OpenPeer(3, &trace);
  ASSERT_EQ(h, 1);
  const std::string sent = "abcdefghij";
  peer_.send(sent);
  ASSERT_TRUE(WaitRx(h, 3));
  EXPECT_EQ(XPLGetRxCount(h), 3);
  std::string got;
  uint8_t b;
  while (got.size() < sent.size() && XPLGetCharTimeout(h, &b, 2000)) {
    got.push_back(static_cast<char>(b));
    EXPECT_LE(XPLGetRxCount(h), 3);
  }
  EXPECT_EQ(got, sent);
  std::string traced;
  for (const TraceEvent& e : trace.events) {
    EXPECT_EQ(e.event, XPL_TRACE_RECEIVED);
    EXPECT_LE(e.data.size(), 3u);
    traced += e.data;
  }
  EXPECT_EQ(traced, sent);
}

TEST_F(XPLPortTest, FlushDiscardsRingAndDeviceInput) {
  int32_t h = OpenPeer(2);
  peer_.send("abcd");
  ASSERT_TRUE(WaitRx(h, 2));
  ASSERT_TRUE(WaitQueued(2));  // "cd" is in the terminal's input queue too
  EXPECT_EQ(XPLFlushInput(h), 1);
  EXPECT_EQ(XPLGetRxCount(h), 0);
  EXPECT_EQ(XPLUngetChar(h, 0), 0);  // no discarded or never-taken byte comes back
  uint8_t b;
  EXPECT_EQ(XPLGetCharTimeout(h, &b, 50), 0);

  auto start = Clock::now();
  EXPECT_EQ(XPLFlushInputDelayed(5, 30), 0);  // sleeps even without a port
  EXPECT_GE(MillisSince(start), 29.0);
}

TEST_F(XPLPortTest, WritesAreTracedAndPartialWhenThePeerStopsReading) {
  TraceLog trace;
  int32_t h = OpenPeer(128, &trace);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(XPLWrite(h, "hello", 5), 5);
  EXPECT_EQ(XPLPutChar(h, '!'), 1);
  ASSERT_TRUE(peer_.waitReceived(6, Millis(3000)));
  EXPECT_EQ(peer_.received(), "hello!");

  peer_.setReading(false);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  // Write the rest of the block until the line takes nothing more, even
  // after the pty has had time to move its buffers along.
  size_t pos = 0;
  bool partial = false;
  std::vector<size_t> accepted;
  for (int idle = 0; idle < 2 && pos < block.size();) {
    int32_t len = static_cast<int32_t>(block.size() - pos);
    int32_t r = XPLWrite(h, block.data() + pos, len);
    if (r == 0) {
      ++idle;
      std::this_thread::sleep_for(Millis(30));
      continue;
    }
    idle = 0;
    ASSERT_TRUE(r == len || r < 0) << r;
    partial = partial || r < 0;
    accepted.push_back(static_cast<size_t>(r < 0 ? -r : r));
    pos += accepted.back();
  }
  ASSERT_TRUE(partial);
  ASSERT_LT(pos, block.size());

  ASSERT_EQ(trace.events.size(), 2 + accepted.size());
  EXPECT_EQ(trace.events[0], (TraceEvent{XPL_TRACE_SENT, 0, "hello"}));
  EXPECT_EQ(trace.events[1], (TraceEvent{XPL_TRACE_SENT, 0, "!"}));
  size_t at = 0;
  for (size_t i = 0; i < accepted.size(); ++i) {
    const TraceEvent& e = trace.events[2 + i];
    EXPECT_EQ(e.event, XPL_TRACE_SENT);
    EXPECT_EQ(e.data.size(), accepted[i]);
    EXPECT_TRUE(e.data == block.substr(at, accepted[i])) << "write " << i;
    at += accepted[i];
  }

  peer_.setReading(true);
  ASSERT_TRUE(peer_.waitReceived(6 + pos, Millis(5000)));
  const std::string got = peer_.received();
  EXPECT_EQ(got.size(), 6 + pos);
  EXPECT_TRUE(got == "hello!" + block.substr(0, pos));
}

TEST_F(XPLPortTest, TraceSettingsAreChosenAtOpen) {
  TraceLog global, other, own;
  EXPECT_EQ(XPLSetTraceCallback(&global, &TraceLog::Callback), 1);
  EXPECT_EQ(Open(kNull), 1);             // global
  EXPECT_EQ(Open(kNull, 128, &own), 2);  // its own
  XPLDCB dcb;
  ASSERT_EQ(XPLBuildDCB(kNull, &dcb, nullptr), 1);
  EXPECT_EQ(XPLOpen(&dcb, 128, 0, nullptr, &TraceLog::Callback), 3);  // incomplete: global
  EXPECT_EQ(global.events.back(), (TraceEvent{XPL_TRACE_STATE_READ, 2, Word(0)}));
  XPLClose(3);
  EXPECT_EQ(XPLSetTraceCallback(&other, &TraceLog::Callback), 1);
  EXPECT_EQ(XPLSetTraceCallback(&other, nullptr), 1);
  EXPECT_EQ(XPLSetTraceCallback(nullptr, &TraceLog::Callback), 1);  // incomplete: not used
  EXPECT_EQ(Open(kNull), 3);
  EXPECT_EQ(XPLSetTraceCallback(nullptr, nullptr), 1);
  EXPECT_EQ(ReportCapture::reports(),
            (std::vector<quorvi::testing::Report>{
                {XDBG_INFO, "using global trace settings"},
                {XDBG_INFO, "using specific trace settings"},
                {XDBG_INFO, "using global trace settings"},
                {XDBG_WARNING, "WARNING: Global trace settings are overwritten"},
                {XDBG_WARNING, "WARNING: Global trace settings are removed"},
                {XDBG_INFO, "using no trace settings"}}));
  ReportCapture::Take();

  // Ports keep what they were opened with.
  for (int32_t h = 1; h <= 3; ++h) XPLPutChar(h, static_cast<uint8_t>('0' + h));
  EXPECT_EQ(global.events.back(), (TraceEvent{XPL_TRACE_SENT, 0, "1"}));
  EXPECT_EQ(own.events.back(), (TraceEvent{XPL_TRACE_SENT, 1, "2"}));
  EXPECT_TRUE(other.events.empty());
  EXPECT_EQ(global.events.size(), 3u);  // state reads at the two opens, then the byte

  EXPECT_EQ(XPLSetTraceMode(1, 1), 0);
  XPLTraceText(1, "x");
  EXPECT_EQ(ReportCapture::reports(),
            (std::vector<quorvi::testing::Report>{
                {XDBG_WARNING, "DEPRICATED: Use XPLSetTraceCallback() instead"},
                {XDBG_WARNING, "DEPRICATED: Use XPLSetTraceCallback() instead"}}));
}

// Opens, exchanges and closes on different handles run at once on several
// threads while another thread changes the global trace settings. Each
// handle is held by one thread at a time, and each thread talks to its own
// peer. Under ThreadSanitizer an unguarded table or trace setting shows.
TEST_F(XPLPortTest, DifferentHandlesMayBeUsedFromDifferentThreadsAtOnce) {
  constexpr int kThreads = XPL_MAX_PORTS;
  constexpr int kRounds = 25;
  std::vector<std::unique_ptr<PtyPeer>> peers;
  for (int i = 0; i < kThreads; ++i) {
    peers.emplace_back(new PtyPeer());
    ASSERT_TRUE(peers.back()->ok());
    peers.back()->answer('?', std::string(1, static_cast<char>('a' + i)));
  }
  std::atomic<int> holder[XPL_MAX_PORTS];
  for (std::atomic<int>& h : holder) h = 0;
  std::atomic<int> failures(0);
  std::atomic<int> globalTraces(0);
  static std::atomic<int>* s_globalTraces = nullptr;
  s_globalTraces = &globalTraces;
  const XPLTraceCallback countGlobal = [](void*, int32_t, int32_t, const uint8_t*, int32_t) {
    ++*s_globalTraces;
  };

  auto user = [&](int i) {
    TraceLog own;  // used by the odd threads; the even ones take the global pair
    for (int round = 0; round < kRounds; ++round) {
      const int32_t h = Open(peers[i]->comstr(), 16, i % 2 ? &own : nullptr);
      if (h < 1 || h > XPL_MAX_PORTS || holder[h - 1].exchange(i + 1) != 0) {
        ++failures;
        continue;
      }
      uint8_t answer = 0;
      if (XPLPutChar(h, '?') != 1 || XPLGetCharTimeout(h, &answer, 2000) != 1 ||
          answer != 'a' + i) {
        ++failures;
      }
      holder[h - 1] = 0;
      XPLClose(h);
    }
    // Sent and received, every round (the pty has no modem lines to read).
    if (i % 2 && own.events.size() != 2u * kRounds) ++failures;
  };
  auto traceSetter = [&] {
    int data = 0;
    for (int round = 0; round < 4 * kRounds; ++round) {
      XPLSetTraceCallback(round % 2 ? nullptr : &data, countGlobal);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(user, i);
  threads.emplace_back(traceSetter);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
  ReportCapture::Take();
  // Every slot is free again.
  for (int i = 0; i < XPL_MAX_PORTS; ++i) EXPECT_EQ(i + 1, Open(kNull));
}

TEST_F(XPLPortTest, SilentLineTimesOutAfterTheUsualTries) {
  int32_t h = OpenPeer();
  uint8_t b;
  // ⌊T/I⌋ + 2 tries, each failing one followed by a wait of I. With a long
  // interval one try more or less shows as a whole interval.
  struct Case {
    uint32_t timeout, interval;  // interval 10: XPLGetCharTimeout
    uint32_t tries;
  } cases[] = {{0, 10, 2}, {100, 10, 12}, {0, 200, 2}, {199, 200, 2}, {200, 200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "T " << c.timeout << " I " << c.interval);
    auto start = Clock::now();
    EXPECT_EQ(c.interval == 10 ? XPLGetCharTimeout(h, &b, c.timeout)
                               : XPLGetCharPoll(h, &b, c.timeout, c.interval),
              0);
    double elapsed = MillisSince(start);
    double expected = c.tries * c.interval;
    EXPECT_GE(elapsed, expected - 1.0);
    EXPECT_LT(elapsed, expected + 100.0);
  }
  auto start = Clock::now();
  EXPECT_EQ(XPLGetCharPoll(h, &b, 1000, 0), 0);  // no interval: no wait at all
  EXPECT_LT(MillisSince(start), 500.0);
}

TEST_F(XPLPortTest, ByteArrivingDuringAWaitIsTakenAtOnce) {
  int32_t h = OpenPeer();
  uint8_t b = 0;
  // With a one-second interval, waiting the interval out would take 1 s.
  peer_.send("Z", Millis(100));
  auto start = Clock::now();
  EXPECT_EQ(XPLGetCharPoll(h, &b, 5000, 1000), 1);
  EXPECT_EQ(b, 'Z');
  EXPECT_LT(MillisSince(start), 900.0);

  peer_.answer('Q', "S", Millis(50));
  EXPECT_EQ(XPLPutChar(h, 'Q'), 1);
  start = Clock::now();
  EXPECT_EQ(XPLGetCharPoll(h, &b, 5000, 1000), 1);
  EXPECT_EQ(b, 'S');
  EXPECT_LT(MillisSince(start), 900.0);
}

TEST_F(XPLPortTest, ReadableButEmptyDeviceDoesNotSpin) {
  // The null device and a terminal whose other side has gone both poll
  // readable and never yield a byte.
  int master = -1;
  int slave = -1;
  char slavePath[128];
  ASSERT_EQ(openpty(&master, &slave, slavePath, nullptr, nullptr), 0);
  int32_t hungUp = Open(std::string(slavePath) + ":9600,N,8,1");
  ASSERT_NE(hungUp, 0);
  close(master);
  close(slave);
  const int32_t null = Open(kNull);
  ASSERT_NE(null, 0);

  for (int32_t h : {null, hungUp}) {
    SCOPED_TRACE(h == null ? "null device" : "hung-up terminal");
    uint8_t b;
    auto start = Clock::now();
    double cpu = ThreadCpuMillis();
    EXPECT_EQ(XPLGetCharTimeout(h, &b, 200), 0);
    double elapsed = MillisSince(start);
    cpu = ThreadCpuMillis() - cpu;
    EXPECT_GE(elapsed, 219.0);
    EXPECT_LT(cpu, elapsed / 2);
  }
}

TEST_F(XPLPortTest, TimeoutInSecondsDoesNotWrap) {
  int32_t h = OpenPeer();
  uint8_t b = 0;
  // 4294968 s would wrap to a 704 ms time-out in 32-bit milliseconds.
  peer_.send("L", Millis(1200));
  EXPECT_EQ(XPLGetCharTimeoutSec(h, &b, 4294968u), 1);
  EXPECT_EQ(b, 'L');
}

}  // namespace
