// The built buzzerhost with --http against simulated units: its pages
// checked by the tools that read them (xmllint, promtool, a JSON parser,
// headless Chromium), then bad clients and a request flood while the host
// polls on.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/common/document/document.h"
#include "testing/emulator.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvi::testing::HttpGet;
using quorvi::testing::HttpReply;
using quorvi::testing::HttpRequest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Starts words[0] with stdin from inPath ("" for /dev/null), stdout to outFd
// and stderr to errFd; the process id, or -1.
pid_t spawn(std::vector<std::string> words, const std::string& inPath, int outFd, int errFd) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string in = inPath.empty() ? "/dev/null" : inPath;
  // Under AddressSanitizer freed memory is held back (256 MB by default)
  // before reuse; a small hold keeps the memory figures the program's own.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan != nullptr ? asan : "") +
                                  (asan != nullptr && *asan ? ":" : "") + "quarantine_size_mb=16";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    const int inFd = open(in.c_str(), O_RDONLY);
    if (inFd < 0) _exit(126);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits at most limit for the process; its exit status, 128 + the signal,
// or -1 when it had to be killed.
int waitFor(pid_t pid, milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  int raw = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (r < 0) return -1;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// A tool run to its end: exit status and what it wrote (both streams).
struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun runTool(const std::vector<std::string>& words, const std::string& inPath,
                const quorvi::testing::TempDir& dir, milliseconds limit) {
  ToolRun run;
  const std::string outPath = dir.File("tool-output.txt");
  const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outFd < 0) return run;
  const pid_t pid = spawn(words, inPath, outFd, outFd);
  close(outFd);
  if (pid < 0) return run;
  run.status = waitFor(pid, limit);
  run.output = quorvi::testing::TempDir::Read(outPath);
  return run;
}

// The host program, its output lines read as they come by a thread of
// their own (a full pipe would stall its polling).
class Host {
 public:
  Host(const std::vector<std::string>& args, const quorvi::testing::TempDir& dir)
      : errPath_(dir.File("host-stderr.txt")) {
    std::vector<std::string> words = quorvi::testing::EmulatorWords();
    words.push_back(BUZZERHOST_PROGRAM);
    words.push_back("--module=" BUZZER_MODULE_PATH);
    words.insert(words.end(), args.begin(), args.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int errFd = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = spawn(words, "", out[1], errFd);
    close(out[1]);
    close(errFd);
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[8192];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> lock(mu_);
        out_.append(buffer, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  ~Host() {
    if (pid_ > 0 && status_ < 0) stop();
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid() const { return pid_; }
  std::string out() const {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  std::string err() const { return quorvi::testing::TempDir::Read(errPath_); }

  // The complete output lines so far, parsed.
  std::vector<quorvi::BSONObject> lines() const {
    std::vector<quorvi::BSONObject> docs;
    std::istringstream in(out());
    for (std::string line; std::getline(in, line);) {
      if (in.eof()) break;  // not complete yet
      quorvi::BSONBuilder b;
      EXPECT_TRUE(b.fromJSON(line.c_str()).ok()) << line;
      docs.push_back(b.toObject(true));
    }
    return docs;
  }

  // Waits until some line satisfies test; false when the time ran out.
  template <typename Test>
  bool waitLine(Test test, milliseconds limit) const {
    const Clock::time_point end = Clock::now() + limit;
    do {
      for (const quorvi::BSONObject& line : lines()) {
        if (test(line)) return true;
      }
      std::this_thread::sleep_for(milliseconds(20));
    } while (Clock::now() < end);
    return false;
  }

  // The port of the status pages, 0 when they did not start.
  uint16_t httpPort() const {
    uint16_t port = 0;
    waitLine(
        [&](const quorvi::BSONObject& line) {
          if (line.getString("event", std::string()) != "http") return false;
          port = static_cast<uint16_t>(line.getInt32("port", 0));
          return true;
        },
        seconds(30));
    return port;
  }

  // Waits until every device has had at least n polls.
  bool waitPolls(int32_t n, size_t devices, milliseconds limit) const {
    std::map<std::string, int32_t> seen;
    return waitLine(
        [&](const quorvi::BSONObject& line) {
          if (line.getString("event", std::string()) != "poll") return false;
          int32_t& polls = seen[line.getString("device", std::string())];
          polls = std::max(polls, line.getInt32("poll", 0));
          return seen.size() >= devices &&
                 std::all_of(
                     seen.begin(), seen.end(),
                     [n](const std::pair<const std::string, int32_t>& p) { return p.second >= n; });
        },
        limit);
  }

  int stop() {
    kill(pid_, SIGTERM);
    status_ = waitFor(pid_, seconds(30));
    return status_;
  }

 private:
  std::string errPath_;
  pid_t pid_ = -1;
  int status_ = -1;
  mutable std::mutex mu_;
  std::string out_;
  std::thread reader_;
};

// The resident memory of a process in KiB, 0 when it cannot be read.
long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// One value of a module of the XML report: the module of the device named,
// the value's val attribute. Empty when there is none.
std::string moduleValue(const std::string& xml, const std::string& device,
                        const std::string& name) {
  std::string result;
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "status.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return result;
  xmlXPathContext* ctx = xmlXPathNewContext(doc);
  const std::string path = "string(//module[value[@name='name']/@val='" + device +
                           "']/value[@name='" + name + "']/@val)";
  xmlXPathObject* value = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx);
  if (value != nullptr && value->stringval != nullptr) {
    result = reinterpret_cast<const char*>(value->stringval);
  }
  xmlXPathFreeObject(value);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return result;
}

// The part of a rendered page that is the card of one device.
std::string card(const std::string& dom, const std::string& device) {
  const size_t start = dom.find("data-device=\"" + device + "\"");
  if (start == std::string::npos) return std::string();
  const size_t end = dom.find("data-device=", start + 1);
  return dom.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class HttpHostTest : public ::testing::Test {
 protected:
  std::string config(const std::string& name) {
    return dir.Write(name + ".json",
                     "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"" +
                         name +
                         "\", \"id\": 1, \"highfreq\": 0, \"relais\": 0, \"mute\": 0,"
                         " \"alarm\": 0}");
  }

  // Headless Chromium on url with a fresh profile; what it prints (the DOM
  // with --dump-dom).
  ToolRun chromium(const std::string& action, const std::string& url) {
    std::vector<std::string> words = {
        "chromium",
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + dir.File("chromium-" + std::to_string(++runs)),
        "--window-size=1000,700",
        action,
        url};
    if (geteuid() == 0) words.insert(words.begin() + 1, "--no-sandbox");
    return runTool(words, "", dir, seconds(90));
  }

  quorvi::testing::TempDir dir;
  int runs = 0;
};

TEST_F(HttpHostTest, PagesOfASimulatedRunParseAndMatchTheLastReports) {
  Host host({"--simulate=state=0x05", "--interval=200", "--http=0", "--name=test-bench",
             config("hall"), config("cellar")},
            dir);
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(2, 2, seconds(30))) << host.out();

  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/status.xml", "application/xml; charset=utf-8"},
      {"/status.xsl", "text/xsl; charset=utf-8"},
      {"/api/devices", "application/json"},
      {"/metrics", "text/plain; version=0.0.4; charset=utf-8"},
  };
  std::map<std::string, std::string> bodies;
  for (const Case& c : cases) {
    const HttpReply r = HttpGet(port, c.path);
    EXPECT_EQ(200, r.status) << c.path;
    EXPECT_EQ(c.type, r.header("Content-Type")) << c.path;
    bodies[c.path] = r.body;
  }
  EXPECT_EQ(404, HttpGet(port, "/nothing").status);
  EXPECT_EQ(405, HttpRequest(port, "POST", "/api/devices").status);

  const std::string xmlPath = dir.Write("status.xml", bodies["/status.xml"]);
  const ToolRun xmllint = runTool({"xmllint", "--noout", xmlPath}, "", dir, seconds(30));
  EXPECT_EQ(0, xmllint.status) << xmllint.output;

  // The outputs of a module are those of the device's poll the module
  // counted up to.
  const std::vector<quorvi::BSONObject> lines = host.lines();
  for (const std::string device : {"hall", "cellar"}) {
    const std::string xml = bodies["/status.xml"];
    const int32_t polls = std::atoi(moduleValue(xml, device, "polls").c_str());
    ASSERT_GE(polls, 2) << device << "\n" << xml;
    const quorvi::BSONObject* poll = nullptr;
    for (const quorvi::BSONObject& line : lines) {
      if (line.getString("event", std::string()) == "poll" &&
          line.getString("device", std::string()) == device && line.getInt32("poll", 0) == polls) {
        poll = &line;
      }
    }
    ASSERT_NE(nullptr, poll) << device << " poll " << polls;
    for (const std::pair<const char*, const char*>& output :
         {std::make_pair("RELAIS", "relay"), std::make_pair("BUZZER_ALARM", "buzzer alarm"),
          std::make_pair("MUTE", "mute"), std::make_pair("HIGHFREQ", "high frequency")}) {
      EXPECT_EQ(std::to_string(poll->getInt32(std::string("document.buzzer.") + output.first, -1)),
                moduleValue(xml, device, std::string("output.") + output.second))
          << device << " " << output.first;
    }
    EXPECT_EQ(poll->getString("document.report.time", std::string()),
              moduleValue(xml, device, "report.time"));
    EXPECT_EQ("connected", moduleValue(xml, device, "stateText"));
  }

  const std::string metricsPath = dir.Write("metrics.txt", bodies["/metrics"]);
  const ToolRun promtool = runTool({"promtool", "check", "metrics"}, metricsPath, dir, seconds(30));
  EXPECT_EQ(0, promtool.status) << promtool.output << "\n" << bodies["/metrics"];
  for (const char* line :
       {"buzzerhost_device_state{device=\"hall\",id=\"1\",index=\"1\"} 4\n",
        "buzzerhost_output{device=\"cellar\",id=\"1\",index=\"2\",output=\"MUTE\"} 1\n",
        "buzzerhost_poll_failures_total{device=\"hall\",id=\"1\",index=\"1\"} 0\n"}) {
    EXPECT_NE(std::string::npos, bodies["/metrics"].find(line)) << line;
  }

  quorvi::BSONBuilder json;
  ASSERT_TRUE(json.fromJSON(bodies["/api/devices"].c_str()).ok()) << bodies["/api/devices"];
  const quorvi::BSONObject devices = json.toObject(false);
  EXPECT_EQ("test-bench", devices.getString("host", std::string()));
  EXPECT_EQ("hall", devices.getString("devices.0.name", std::string()));
  EXPECT_EQ("cellar", devices.getString("devices.1.name", std::string()));
  EXPECT_TRUE(devices.getBool("devices.1.outputs.BUZZER_ALARM", false));
  EXPECT_EQ(0, host.stop()) << host.err();
}

// The page as a browser shows it; the relay is switched after poll
// kSwitchAfter, and a later load shows it on.
TEST_F(HttpHostTest, BrowserShowsEachDeviceAndTheRelaySwitch) {
  constexpr int32_t kSwitchAfter = 15;
  Host host(
      {"--simulate=state=0x05", "--interval=200", "--http=0", "--name=browser-bench",
       "--request=" + std::to_string(kSwitchAfter) + ":set=1,0", config("hall"), config("cellar")},
      dir);
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(1, 2, seconds(30))) << host.out();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

  // Whether the switch shows depends only on the poll the card counted.
  const ToolRun first = chromium("--dump-dom", url);
  ASSERT_EQ(0, first.status) << first.output;
  EXPECT_NE(std::string::npos, first.output.find("<h1>Buzzer host browser-bench</h1>"));
  for (const std::string device : {"hall", "cellar"}) {
    const std::string c = card(first.output, device);
    ASSERT_FALSE(c.empty()) << device << "\n" << first.output;
    EXPECT_NE(std::string::npos, c.find("<h2 class=\"name\">" + device + "</h2>"));
    EXPECT_NE(std::string::npos, c.find("Condition: <span class=\"condition\">connected</span>"));
    const size_t at = c.find("<span class=\"polls\">");
    ASSERT_NE(std::string::npos, at);
    const bool switched = std::atoi(c.c_str() + at + 20) > kSwitchAfter;
    EXPECT_NE(std::string::npos, c.find(switched ? "relay: on" : "relay: off")) << c;
    EXPECT_NE(std::string::npos, c.find(switched ? "buzzer alarm: off" : "buzzer alarm: on"));
    EXPECT_NE(std::string::npos, c.find("high frequency: off"));
    if (!switched) {
      EXPECT_NE(std::string::npos, c.find("mute: on"));
    }
  }

  ASSERT_TRUE(host.waitPolls(kSwitchAfter + 2, 2, seconds(60))) << host.out();
  const ToolRun later = chromium("--dump-dom", url);
  ASSERT_EQ(0, later.status) << later.output;
  for (const std::string device : {"hall", "cellar"}) {
    const std::string c = card(later.output, device);
    EXPECT_NE(std::string::npos, c.find("relay: on")) << device << "\n" << c;
    EXPECT_NE(std::string::npos, c.find("buzzer alarm: off")) << device;
  }
  EXPECT_NE(std::string::npos, later.output.find("hall: relay on"));

  // The page as it looks, kept in the build tree.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  const std::string shot = std::string(cwd) + "/status-page.png";
  unlink(shot.c_str());
  const ToolRun screenshot = chromium("--screenshot=" + shot, url);
  EXPECT_EQ(0, screenshot.status) << screenshot.output;
  EXPECT_GT(quorvi::testing::TempDir::Read(shot).size(), 1000u) << shot;
  std::cout << "screenshot: " << shot << std::endl;
  EXPECT_EQ(0, host.stop()) << host.err();
}

// Bad clients and a flood of requests: every request is answered or
// refused, the polls keep their interval within 20 %, memory stays bounded.
TEST_F(HttpHostTest, BadClientsAndAFloodLeavePollingUndisturbed) {
  constexpr int32_t kIntervalMs = 500;
  constexpr int kIdleConnections = 200;
  constexpr int kFloodThreads = 8;
  constexpr auto kFloodTime = seconds(4);
  Host host({"--simulate=state=0x05", "--interval=" + std::to_string(kIntervalMs), "--http=0",
             config("hall")},
            dir);
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(2, 1, seconds(30))) << host.out();
  // Warm up every page once, so the first use of each is not counted as growth.
  for (const char* path : {"/", "/status.xml", "/api/devices", "/metrics"}) {
    ASSERT_EQ(200, HttpGet(port, path).status) << path;
  }
  const long rssBefore = residentKiB(host.pid());

  const std::string big(16384, 'x');
  const int oversized = HttpRequest(port, "GET", "/", "X-Big: " + big + "\r\n").status;
  EXPECT_TRUE(oversized == 431 || oversized == 400) << oversized;
  EXPECT_EQ(404, HttpGet(port, "/status.html").status);
  EXPECT_EQ(405, HttpRequest(port, "PATCH", "/metrics").status);

  // 200 connections held idle, then each sends a request: answered, or
  // closed unanswered (refused); none is left hanging.
  std::vector<int> idle;
  for (int i = 0; i < kIdleConnections; ++i) {
    const int fd = quorvi::testing::ConnectLocal(port);
    if (fd >= 0) idle.push_back(fd);
  }
  std::this_thread::sleep_for(seconds(2));
  int idleAnswered = 0;
  int idleRefused = static_cast<int>(kIdleConnections - idle.size());
  int idleHanging = 0;
  for (int fd : idle) {
    quorvi::testing::SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  }
  for (int fd : idle) {
    const int status = quorvi::testing::ReadReply(fd, seconds(30)).status;
    status == 200 ? ++idleAnswered : status == 0 ? ++idleRefused : ++idleHanging;
    close(fd);
  }
  EXPECT_EQ(0, idleHanging);
  EXPECT_GT(idleAnswered, 0);

  // The flood, in two rounds: each thread asks for page after page on new
  // connections.
  std::atomic<int> answered{0}, refused{0}, hanging{0}, other{0};
  auto floodRound = [&](Clock::duration length) {
    const Clock::time_point end = Clock::now() + length;
    std::vector<std::thread> flood;
    for (int t = 0; t < kFloodThreads; ++t) {
      flood.emplace_back([&, t] {
        const char* paths[] = {"/", "/status.xml", "/api/devices", "/metrics", "/nothing"};
        for (int i = t; Clock::now() < end; ++i) {
          const HttpReply r = HttpRequest(port, "GET", paths[i % 5], "", seconds(30));
          if (r.status == 200 || r.status == 404) {
            ++answered;
          } else if (r.status == 0) {
            ++refused;
          } else if (r.status < 0) {
            ++hanging;
          } else {
            ++other;
          }
        }
      });
    }
    for (std::thread& t : flood) t.join();
  };
  floodRound(kFloodTime / 2);
  const long rssHalfway = residentKiB(host.pid());
  floodRound(kFloodTime / 2);
  const long rssAfter = residentKiB(host.pid());
  ASSERT_TRUE(host.waitPolls(1, 1, seconds(1)));
  EXPECT_EQ(0, hanging.load());
  EXPECT_EQ(0, other.load());
  EXPECT_GT(answered.load(), 0);

  // Every gap between two polls, from the host's own time stamps.
  std::vector<int64_t> starts;
  for (const quorvi::BSONObject& line : host.lines()) {
    if (line.getString("event", std::string()) == "poll") starts.push_back(line.getInt64("ms", 0));
  }
  ASSERT_GE(starts.size(), 10u);
  int64_t shortest = INT64_MAX, longest = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    const int64_t gap = starts[i] - starts[i - 1];
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
    EXPECT_GE(gap, kIntervalMs * 8 / 10) << "poll " << i;
    EXPECT_LE(gap, kIntervalMs * 12 / 10) << "poll " << i;
  }
  // Memory: the second round adds next to nothing to what the first one
  // took, and neither takes much.
  EXPECT_GT(rssBefore, 0);
  EXPECT_LT(rssAfter - rssHalfway, 8 * 1024)
      << rssHalfway << " KiB halfway, " << rssAfter << " KiB after";
  EXPECT_LT(rssAfter - rssBefore, 64 * 1024)
      << rssBefore << " KiB before, " << rssAfter << " KiB after";
  std::cout << "idle connections: " << idleAnswered << " answered, " << idleRefused
            << " refused\nflood: " << kFloodThreads << " clients for "
            << std::chrono::duration_cast<seconds>(kFloodTime).count() << " s, " << answered
            << " answered (" << answered / std::chrono::duration_cast<seconds>(kFloodTime).count()
            << "/s), " << refused << " refused\npoll gaps: " << shortest << " to " << longest
            << " ms for " << kIntervalMs << " ms over " << starts.size()
            << " polls\nresident: " << rssBefore << " KiB before, " << rssHalfway
            << " KiB halfway, " << rssAfter << " KiB after" << std::endl;
  EXPECT_EQ(0, host.stop()) << host.err();
}

}  // namespace
