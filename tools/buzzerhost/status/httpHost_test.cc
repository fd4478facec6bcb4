// The built buzzerhost with --http against simulated units: its pages
// checked by the tools that read them (xmllint, promtool, a JSON parser,
// headless Chromium), then bad clients and a request flood while the host
// polls on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/common/document/document.h"
#include "testing/buzzer_host.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvi::testing::HttpGet;
using quorvi::testing::HttpReply;
using quorvi::testing::HttpRequest;
using std::chrono::milliseconds;
using std::chrono::seconds;

using ToolRun = quorvi::testing::ProgramResult;

// A tool run to its end: exit status and what it wrote (both streams).
ToolRun runTool(const std::vector<std::string>& words, const std::string& inPath,
                const quorvi::testing::TempDir& dir, milliseconds limit) {
  return quorvi::testing::RunProgram(words, inPath, dir.File("tool-output.txt"), limit);
}

// The host program; stop() gives it 30 s for a clean shutdown.
class Host : public quorvi::testing::BuzzerHost {
 public:
  explicit Host(const std::vector<std::string>& args) : BuzzerHost(args) {}
  int stop() { return BuzzerHost::stop(seconds(30)); }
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
  // A device configuration; id is the JSON text of its "id" (any type).
  std::string config(const std::string& name, const std::string& id = "1") {
    return dir.Write(name + ".json", quorvi::testing::DeviceConfigText(name, id));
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
             config("hall"), config("cellar", "\"buzzer-2\"")});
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
        "buzzerhost_output{device=\"cellar\",id=\"buzzer-2\",index=\"2\",output=\"MUTE\"} 1\n",
        "buzzerhost_poll_failures_total{device=\"hall\",id=\"1\",index=\"1\"} 0\n"}) {
    EXPECT_NE(std::string::npos, bodies["/metrics"].find(line)) << line;
  }

  quorvi::BSONBuilder json;
  ASSERT_TRUE(json.fromJSON(bodies["/api/devices"].c_str()).ok()) << bodies["/api/devices"];
  const quorvi::BSONObject devices = json.toObject(false);
  EXPECT_EQ("test-bench", devices.getString("host", std::string()));
  EXPECT_EQ("hall", devices.getString("devices.0.name", std::string()));
  EXPECT_EQ("cellar", devices.getString("devices.1.name", std::string()));
  // The configured "id" as it stands in the file, whatever its type.
  EXPECT_EQ("1", devices.getString("devices.0.id", std::string()));
  EXPECT_EQ("buzzer-2", devices.getString("devices.1.id", std::string()));
  EXPECT_TRUE(devices.getBool("devices.1.outputs.BUZZER_ALARM", false));
  EXPECT_EQ(0, host.stop()) << host.err();
}

// The page as a browser shows it; the relay is switched after poll
// kSwitchAfter, and a later load shows it on.
TEST_F(HttpHostTest, BrowserShowsEachDeviceAndTheRelaySwitch) {
  constexpr int32_t kSwitchAfter = 15;
  Host host({"--simulate=state=0x05", "--interval=200", "--http=0", "--name=browser-bench",
             "--request=" + std::to_string(kSwitchAfter) + ":set=1,0", config("hall"),
             config("cellar")});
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

  // The same stylesheet run by the browser on the XML report.
  const ToolRun xslt = chromium("--dump-dom", url + "status.xml");
  ASSERT_EQ(0, xslt.status) << xslt.output;
  EXPECT_NE(std::string::npos, xslt.output.find("<h1>Buzzer host browser-bench</h1>"));
  for (const std::string device : {"hall", "cellar"}) {
    const std::string c = card(xslt.output, device);
    EXPECT_NE(std::string::npos, c.find("<h2 class=\"name\">" + device + "</h2>")) << xslt.output;
    EXPECT_NE(std::string::npos, c.find("Condition: <span class=\"condition\">connected</span>"));
    EXPECT_NE(std::string::npos, c.find("high frequency: off")) << c;
  }
  EXPECT_NE(std::string::npos, xslt.output.find("<th>Count</th>"));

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
             config("hall")});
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
  // took, and neither takes much. Under an emulator the process measured is
  // the emulator, whose own memory grows with every thread it has run.
  EXPECT_GT(rssBefore, 0);
  if (quorvi::testing::EmulatorWords().empty()) {
    EXPECT_LT(rssAfter - rssHalfway, 8 * 1024)
        << rssHalfway << " KiB halfway, " << rssAfter << " KiB after";
  }
#ifndef __SANITIZE_THREAD__
  // (ThreadSanitizer keeps megabytes of its own per thread the server has
  // had, one per connection.)
  if (quorvi::testing::EmulatorWords().empty()) {
    EXPECT_LT(rssAfter - rssBefore, 64 * 1024)
        << rssBefore << " KiB before, " << rssAfter << " KiB after";
  }
#endif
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

// ---- Control and the Alertmanager receiver, against the real host ----

constexpr char kToken[] = "e2e-control-token-0123456789";

// A POST of a JSON body on a new connection, with the token unless it is
// empty.
HttpReply postJson(uint16_t port, const std::string& path, const std::string& body,
                   const std::string& token = kToken) {
  HttpReply reply;
  const int fd = quorvi::testing::ConnectLocal(port);
  if (fd < 0) return reply;
  const std::string head =
      "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
      (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  if (quorvi::testing::SendAll(fd, head + body))
    reply = quorvi::testing::ReadReply(fd, seconds(20));
  close(fd);
  return reply;
}

// A port of 127.0.0.1 free a moment ago.
uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// The simulated unit's buzzer alarm in the last poll of device that brought
// a report; -1 before there is one.
int32_t lastAlarm(const Host& host, const std::string& device) {
  int32_t alarm = -1;
  for (const quorvi::BSONObject& line : host.lines()) {
    if (line.getString("event", std::string()) == "poll" &&
        line.getString("device", std::string()) == device && line.getBool("answered", false)) {
      alarm = line.getInt32("document.buzzer.BUZZER_ALARM", -1);
    }
  }
  return alarm;
}

bool waitAlarm(const Host& host, const std::string& device, int32_t wanted, milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (lastAlarm(host, device) == wanted) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

class ControlHostTest : public HttpHostTest {
 protected:
  std::string tokenFile(mode_t mode) {
    const std::string path = dir.Write("token", std::string(kToken) + "\n");
    EXPECT_EQ(0, chmod(path.c_str(), mode));
    return path;
  }
  // The host program run to its end with args.
  ToolRun runHost(const std::vector<std::string>& args) {
    return runTool(quorvi::testing::BuzzerHost::Command(args), "", dir, seconds(60));
  }
};

// A token file others may read keeps the host from starting (exit 1); the
// options that need others are bad usage (exit 2).
TEST_F(ControlHostTest, ATokenFileOthersCanReadIsRefusedAtStart) {
  const std::string hall = config("hall");
  const ToolRun open = runHost(
      {"--simulate", "--polls=1", "--http=0", "--control-token-file=" + tokenFile(0644), hall});
  EXPECT_EQ(1, open.status) << open.output;
  EXPECT_NE(std::string::npos, open.output.find("mode 0644")) << open.output;
  EXPECT_EQ(std::string::npos, open.output.find(kToken)) << open.output;
  const ToolRun noHttp =
      runHost({"--simulate", "--polls=1", "--control-token-file=" + tokenFile(0600), hall});
  EXPECT_EQ(2, noHttp.status) << noHttp.output;
  EXPECT_NE(std::string::npos, noHttp.output.find("needs the status pages")) << noHttp.output;
  const ToolRun noToken =
      runHost({"--simulate", "--polls=1", "--http=0", "--alert-rules=" + hall, hall});
  EXPECT_EQ(2, noToken.status) << noToken.output;
  const ToolRun badRules =
      runHost({"--simulate", "--polls=1", "--http=0", "--control-token-file=" + tokenFile(0600),
               "--alert-rules=" + dir.Write("rules.json", "{\"rules\": 1}"), hall});
  EXPECT_EQ(1, badRules.status) << badRules.output;
  EXPECT_NE(std::string::npos, badRules.output.find("\"rules\" must be a list")) << badRules.output;
}

// With the token, a POST switches the simulated unit's alarm and answers
// the new report; every order is a control line naming who sent it.
TEST_F(ControlHostTest, ControlRequestsSwitchTheSimulatedUnit) {
  Host host({"--simulate=state=0x00", "--interval=100", "--http=0",
             "--control-token-file=" + tokenFile(0600), config("hall")});
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(1, 1, seconds(30))) << host.out();
  ASSERT_EQ(0, lastAlarm(host, "hall"));

  EXPECT_EQ(401, postJson(port, "/api/devices/hall/outputs", "{\"alarm\":1}", "").status);
  EXPECT_EQ(401, postJson(port, "/api/devices/hall/outputs", "{\"alarm\":1}", "wrong").status);
  EXPECT_EQ(404, postJson(port, "/api/devices/attic/outputs", "{\"alarm\":1}").status);
  EXPECT_EQ(400, postJson(port, "/api/devices/hall/outputs", "{\"alarm\":3}").status);

  // Orders back and forth, each timed from request to answer.
  constexpr int kOrders = 20;
  std::vector<double> ms;
  for (int i = 0; i < kOrders; ++i) {
    const int32_t alarm = (i + 1) % 2;
    const Clock::time_point t0 = Clock::now();
    const HttpReply r = postJson(port, "/api/devices/hall/outputs",
                                 "{\"alarm\":" + std::to_string(alarm) + ",\"relais\":1}");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ASSERT_EQ(200, r.status) << r.body;
    quorvi::BSONBuilder b;
    ASSERT_TRUE(b.fromJSON(r.body.c_str()).ok()) << r.body;
    const quorvi::BSONObject report = b.toObject(false);
    EXPECT_EQ(alarm, report.getInt32("buzzer.BUZZER_ALARM", -1)) << r.body;
    EXPECT_EQ(1, report.getInt32("buzzer.RELAIS", -1)) << r.body;
  }
  EXPECT_TRUE(waitAlarm(host, "hall", 0, seconds(10)));
  int control = 0;
  for (const quorvi::BSONObject& line : host.lines()) {
    if (line.getString("event", std::string()) != "control") continue;
    ++control;
    EXPECT_EQ(0u, line.getString("who", std::string()).find("127.0.0.1:")) << line.toJSON();
  }
  EXPECT_EQ(kOrders, control) << "only the orders for a device are its control lines";
  EXPECT_EQ(std::string::npos, host.out().find(kToken));
  EXPECT_EQ(std::string::npos, host.err().find(kToken));
  std::sort(ms.begin(), ms.end());
  std::cout << "control request latency: median " << ms[ms.size() / 2] << " ms, max " << ms.back()
            << " ms over " << kOrders << " orders" << std::endl;
  EXPECT_EQ(0, host.stop()) << host.err();
}

// The real Alertmanager, started here on a free port of 127.0.0.1 with a
// webhook receiver pointing at the host and the token in its
// credentials_file: an alert posted to its API turns the simulated unit's
// alarm on within the group wait, its resolution turns it off again.
TEST_F(ControlHostTest, AlertmanagerSwitchesTheAlarmOnAndOff) {
  const char* alertmanager = "/usr/bin/prometheus-alertmanager";
  if (access(alertmanager, X_OK) != 0) GTEST_SKIP() << "no " << alertmanager << " (setup.sh)";
  const std::string token = tokenFile(0600);
  const std::string rules = dir.Write(
      "rules.json",
      "{\"rules\": [{\"name\": \"critical to hall\", \"matchers\": [\"severity=critical\"],"
      " \"device\": \"hall\", \"firing\": {\"alarm\": 1, \"relais\": 1}}]}");
  Host host({"--simulate=state=0x00", "--interval=100", "--http=0", "--control-token-file=" + token,
             "--alert-rules=" + rules, config("hall")});
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(1, 1, seconds(30))) << host.out();
  ASSERT_EQ(0, lastAlarm(host, "hall"));

  constexpr int kGroupWaitSeconds = 1;
  const uint16_t amPort = freePort();
  ASSERT_NE(0, amPort);
  const std::string amConfig = dir.Write("alertmanager.yml",
                                         "route:\n"
                                         "  receiver: buzzer\n"
                                         "  group_by: ['alertname']\n"
                                         "  group_wait: " +
                                             std::to_string(kGroupWaitSeconds) +
                                             "s\n"
                                             "  group_interval: 1s\n"
                                             "  repeat_interval: 1h\n"
                                             "receivers:\n"
                                             "  - name: buzzer\n"
                                             "    webhook_configs:\n"
                                             "      - url: http://127.0.0.1:" +
                                             std::to_string(port) +
                                             "/api/alertmanager\n"
                                             "        send_resolved: true\n"
                                             "        http_config:\n"
                                             "          authorization:\n"
                                             "            credentials_file: " +
                                             token + "\n");
  const std::string amLog = dir.File("alertmanager.log");
  const int logFd = open(amLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  mkdir(dir.File("am-data").c_str(), 0700);
  const pid_t am = quorvi::testing::SpawnProgram(
      {alertmanager, "--config.file=" + amConfig, "--storage.path=" + dir.File("am-data"),
       "--web.listen-address=127.0.0.1:" + std::to_string(amPort),
       "--cluster.listen-address=", "--log.level=info"},
      "", logFd, logFd);
  close(logFd);
  ASSERT_GT(am, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      kill(pid, SIGTERM);
      quorvi::testing::WaitProgram(pid, seconds(20));
    }
  } stopAm{am};
  bool ready = false;
  for (const Clock::time_point end = Clock::now() + seconds(30); !ready && Clock::now() < end;) {
    ready = HttpGet(amPort, "/-/ready").status == 200;
    if (!ready) std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(ready) << quorvi::testing::TempDir::Read(amLog);

  auto postAlert = [&](bool resolved) {
    char now[32];
    const time_t t = std::time(nullptr);
    struct tm utc;
    gmtime_r(&t, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string body =
        std::string("[{\"labels\": {\"alertname\": \"HallTest\", \"severity\": \"critical\"}") +
        (resolved ? std::string(", \"endsAt\": \"") + now + "\"" : std::string()) + "}]";
    return postJson(amPort, "/api/v2/alerts", body, "").status;
  };
  const Clock::time_point fired = Clock::now();
  ASSERT_EQ(200, postAlert(false));
  // Within the group wait, with room for the notification's way and the
  // next poll on a loaded machine.
  EXPECT_TRUE(waitAlarm(host, "hall", 1, seconds(kGroupWaitSeconds + 20)))
      << quorvi::testing::TempDir::Read(amLog);
  const double onMs = std::chrono::duration<double, std::milli>(Clock::now() - fired).count();
  const Clock::time_point resolvedAt = Clock::now();
  ASSERT_EQ(200, postAlert(true));
  EXPECT_TRUE(waitAlarm(host, "hall", 0, seconds(kGroupWaitSeconds + 20)))
      << quorvi::testing::TempDir::Read(amLog);
  const double offMs = std::chrono::duration<double, std::milli>(Clock::now() - resolvedAt).count();
  std::vector<std::string> who;
  for (const quorvi::BSONObject& line : host.lines()) {
    if (line.getString("event", std::string()) == "control") {
      who.push_back(line.getString("who", std::string()));
    }
  }
  ASSERT_EQ(2u, who.size()) << host.out();
  EXPECT_EQ(0u, who[0].find("alertmanager 127.0.0.1:")) << who[0];
  EXPECT_NE(std::string::npos, who[0].find("(critical to hall)")) << who[0];
  std::cout << "alert to alarm on: " << onMs << " ms, resolution to alarm off: " << offMs
            << " ms (group wait " << kGroupWaitSeconds << " s)" << std::endl;
  EXPECT_EQ(0, host.stop()) << host.err();
}

// Orders from several clients and webhook calls at once, while the host
// polls every 20 ms: every request is answered, and the last order shows.
// Under ThreadSanitizer this is the race check of control and polling.
TEST_F(ControlHostTest, ConcurrentOrdersAndWebhookCallsWhilePolling) {
  const std::string rules =
      dir.Write("rules.json",
                "{\"rules\": [{\"matchers\": [\"severity=critical\"], \"device\": \"cellar\","
                " \"firing\": {\"alarm\": 1}}]}");
  Host host({"--simulate=state=0x00", "--interval=20", "--http=0",
             "--control-token-file=" + tokenFile(0600), "--alert-rules=" + rules, config("hall"),
             config("cellar")});
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.err();
  ASSERT_TRUE(host.waitPolls(1, 2, seconds(30))) << host.out();
  constexpr int kClients = 4;
  constexpr int kOrders = 15;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kOrders; ++i) {
        const std::string body = "{\"relais\":" + std::to_string((c + i) % 2) + "}";
        if (postJson(port, "/api/devices/hall/outputs", body).status == 200) ++answered;
      }
    });
  }
  clients.emplace_back([&] {
    for (int i = 0; i < kOrders; ++i) {
      const std::string body =
          std::string(
              "{\"version\": \"4\", \"groupKey\": \"g\", \"status\": \"firing\", "
              "\"alerts\": [{\"status\": \"") +
          (i % 2 == 1 ? "firing" : "resolved") +
          "\", \"fingerprint\": \"f1\", \"labels\": {\"severity\": \"critical\"}}]}";
      if (postJson(port, "/api/alertmanager", body).status == 200) ++answered;
    }
  });
  clients.emplace_back([&] {
    for (int i = 0; i < kOrders; ++i) {
      if (HttpGet(port, i % 2 == 0 ? "/" : "/metrics").status == 200) ++answered;
    }
  });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ((kClients + 2) * kOrders, answered.load());
  // Calls 1 to 14 each changed what fires (on, off, ...); the last one
  // resolved the alert: the cellar's alarm is off.
  EXPECT_TRUE(waitAlarm(host, "cellar", 0, seconds(10)));
  int cellarOrders = 0;
  for (const quorvi::BSONObject& line : host.lines()) {
    if (line.getString("event", std::string()) == "control" &&
        line.getString("device", std::string()) == "cellar") {
      ++cellarOrders;
    }
  }
  EXPECT_EQ(kOrders - 1, cellarOrders);
  EXPECT_EQ(0, host.stop()) << host.err();
}

}  // namespace
