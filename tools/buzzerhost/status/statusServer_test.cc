// The status server on a real socket of 127.0.0.1, fed by hand: its routes,
// the well-formedness of what it serves, its refusals and its limits.
#include "tools/buzzerhost/status/statusServer.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/common/document/document.h"
#include "testing/http_client.h"
#include "testing/time_zone.h"
#include "tools/buzzerhost/status/recordingControl_test.h"

namespace quorvi {
namespace buzzerhost {
namespace {

using quorvi::testing::HttpGet;
using quorvi::testing::HttpReply;
using quorvi::testing::HttpRequest;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds one device report in which only RELAIS varies. The other values are fixed and the page
// test depends on them: refresh 7 becomes the page's refresh interval, BUZZER_ALARM 1 shows as
// "buzzer alarm: on" and MUTE 0 as "mute: off".
BSONObject report(int relay) {
  BSONBuilder b;
  const std::string json =
      "{\"report\": {\"name\": \"hall\", \"time\": \"24.12.2026 10:00\", \"refresh\": 7, "
      "\"_platform\": \"kv920\"}, \"buzzer\": {\"HIGHFREQ\": 0, \"MUTE\": 0, \"RELAIS\": " +
      std::to_string(relay) + ", \"BUZZER_ALARM\": 1}}";
  EXPECT_TRUE(b.fromJSON(json.c_str()).ok());
  return b.toObject(true);
}

class StatusServerTest : public ::testing::Test {
 protected:
  StatusServerTest() : model("bench") {
    hall = model.addDevice("hall <east> & \"west\"", "1");
    model.stateChanged(hall, 4);
    BSONObject r = report(1);
    model.polled(hall, Status::OK(), &r, 0.003);
  }
  void start(const StatusServerLimits& limits = StatusServerLimits()) {
    server.reset(new StatusServer(&model, limits));
    std::string error;
    ASSERT_TRUE(server->start("127.0.0.1", 0, &error)) << error;
    port = server->port();
    ASSERT_NE(0, port);
  }

  // Declared before server and therefore destroyed after it: the server keeps a pointer to this
  // model and stops only in its destructor.
  StatusModel model;
  size_t hall = 0;
  std::unique_ptr<StatusServer> server;
  uint16_t port = 0;
};

TEST_F(StatusServerTest, RoutesAnswerWithTheirCodesAndTypes) {
  start();
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // prefix of Content-Type
  };
  // The query in "/?x=1" plays no part in choosing the route, while the slash at the end of
  // "/status.xml/" makes it another path and gives 404.
  const Case cases[] = {
      {"GET", "/", 200, "text/html"},
      {"GET", "/?x=1", 200, "text/html"},
      {"GET", "/status.xml", 200, "application/xml"},
      {"GET", "/status.xsl", 200, "text/xsl"},
      {"GET", "/api/devices", 200, "application/json"},
      {"GET", "/metrics", 200, "text/plain; version=0.0.4"},
      {"HEAD", "/metrics", 200, "text/plain; version=0.0.4"},
      {"GET", "/status.xml/", 404, "text/plain"},
      {"GET", "/index.html", 404, "text/plain"},
      {"GET", "/../etc/passwd", 404, "text/plain"},
      {"POST", "/", 405, "text/plain"},
      {"PUT", "/metrics", 405, "text/plain"},
      {"DELETE", "/api/devices", 405, "text/plain"},
      {"OPTIONS", "/", 405, "text/plain"},
  };
  for (const Case& c : cases) {
    const HttpReply r = HttpRequest(port, c.method, c.path);
    EXPECT_EQ(c.status, r.status) << c.method << " " << c.path << "\n" << r.head;
    // Position 0 means the header begins with the expected type, so parameters such as a charset
    // may follow it.
    EXPECT_EQ(0u, r.header("Content-Type").find(c.type)) << c.method << " " << c.path;
    if (c.status == 405) {
      EXPECT_EQ("GET, HEAD", r.header("Allow"));
    }
    if (std::string(c.method) == "HEAD") {
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(StatusServerTest, ServedDocumentsParseAndShowTheDevice) {
  start();
  const HttpReply xml = HttpGet(port, "/status.xml");
  ASSERT_EQ(200, xml.status);
  xmlDoc* doc = xmlReadMemory(xml.body.data(), static_cast<int>(xml.body.size()), "status.xml",
                              nullptr, XML_PARSE_NONET);
  EXPECT_NE(nullptr, doc) << xml.body;
  xmlFreeDoc(doc);

  const HttpReply xsl = HttpGet(port, "/status.xsl");
  ASSERT_EQ(200, xsl.status);
  doc = xmlReadMemory(xsl.body.data(), static_cast<int>(xsl.body.size()), "status.xsl", nullptr,
                      XML_PARSE_NONET);
  EXPECT_NE(nullptr, doc);
  xmlFreeDoc(doc);
  EXPECT_EQ(statusStylesheetText(), xsl.body);

  const HttpReply page = HttpGet(port, "/");
  ASSERT_EQ(200, page.status);
  EXPECT_NE(std::string::npos, page.body.find("<meta http-equiv=\"refresh\" content=\"7\">"));
  EXPECT_NE(std::string::npos, page.body.find("hall &lt;east&gt; &amp; \"west\"")) << page.body;
  EXPECT_NE(std::string::npos, page.body.find("relay: on"));
  EXPECT_NE(std::string::npos, page.body.find("buzzer alarm: on"));
  EXPECT_NE(std::string::npos, page.body.find("mute: off"));
  // A device that never answered: its state, no outputs, its failure.
  const size_t silent = model.addDevice("attic", "2");
  model.stateChanged(silent, 2);
  model.polled(silent, Status::Failed("Buzzer Device get BuzzerState"), nullptr, 0.3);
  const HttpReply later = HttpGet(port, "/");
  ASSERT_EQ(200, later.status);
  const size_t card = later.body.find("data-device=\"attic\"");
  ASSERT_NE(std::string::npos, card) << later.body;
  const std::string attic = later.body.substr(card);
  EXPECT_NE(std::string::npos,
            later.body.find("<div class=\"card cond-2\" data-device=\"attic\">"));
  EXPECT_NE(std::string::npos, attic.find("<span class=\"state\">not responding</span>"));
  EXPECT_NE(std::string::npos, attic.find("no report yet"));
  EXPECT_NE(std::string::npos, attic.find("Last answer: <span class=\"last-answer\">never"));
  EXPECT_NE(std::string::npos, attic.find("Last failure: Failed: Buzzer Device get BuzzerState"));
  EXPECT_NE(std::string::npos, later.body.find("attic: poll failed"));
  doc = htmlReadMemory(page.body.data(), static_cast<int>(page.body.size()), "status.html", nullptr,
                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  EXPECT_NE(nullptr, doc);
  xmlFreeDoc(doc);
}

// One raw request on a new connection; the reply, or status 0 when the
// server closed the connection without one.
HttpReply raw(uint16_t port, const std::string& request, milliseconds limit = seconds(20)) {
  HttpReply r;
  const int fd = quorvi::testing::ConnectLocal(port);
  if (fd < 0) return r;
  if (quorvi::testing::SendAll(fd, request)) r = quorvi::testing::ReadReply(fd, limit);
  close(fd);
  return r;
}

// Whether the server closes fd within limit, while the client sends one
// more byte of text every 100 ms (a client that never stops trickling).
bool closedWhileTrickling(int fd, const std::string& text, seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      char byte;
      if (recv(fd, &byte, 1, 0) <= 0) return true;
    }
    if (send(fd, &text[i % text.size()], 1, MSG_NOSIGNAL) != 1) return true;
  }
  return false;
}

// Request lines and header lines at and around the 8 KiB limit, and heads
// far beyond it: each gets its answer, 414 for the line, 431 for headers.
TEST_F(StatusServerTest, RequestHeadsAtAndAroundTheLimitGetTheirAnswer) {
  start();
  const size_t limit = StatusServerLimits().lineLimit;
  const std::string lineFrame = "GET / HTTP/1.1";  // the target grows inside it
  struct Case {
    size_t line;    // request line length, 0: the default
    size_t header;  // one header line's length, 0: none
    int headers;    // how many such header lines
    int status;
  };
  const Case cases[] = {
      {limit - 1, 0, 0, 404},    // request lines
      {limit, 0, 0, 404},        //
      {limit + 1, 0, 0, 414},    //
      {limit + 200, 0, 0, 414},  //
      {2 * limit, 0, 0, 414},    //
      {5 * limit, 0, 0, 414},    //
      {128 * limit, 0, 0, 414},  // beyond the connection's memory: the library answers
      {0, limit - 1, 1, 200},    // header lines
      {0, limit, 1, 200},        //
      {0, limit + 1, 1, 431},    //
      {0, limit + 200, 1, 431},  //
      {0, 2 * limit, 1, 431},    //
      {0, 128 * limit, 1, 431},  //
      {0, limit - 100, 3, 200},  // about 24 KiB in all
      {0, limit - 100, 5, 431},  // about 40 KiB in all
  };
  for (const Case& c : cases) {
    std::string target = "/metrics";
    if (c.line != 0) target = "/" + std::string(c.line - lineFrame.size(), 'a');
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < c.headers; ++i) {
      const std::string name = "X-Big-" + std::to_string(i);
      head += name + ": " + std::string(c.header - name.size() - 2, 'b') + "\r\n";
    }
    const HttpReply r = raw(port, head + "Connection: close\r\n\r\n");
    EXPECT_EQ(c.status, r.status) << "line " << c.line << " header " << c.header << " x "
                                  << c.headers << "\n"
                                  << r.head;
  }
  EXPECT_EQ(200, HttpGet(port, "/metrics").status);
}

// A read-only route takes no body: refused at once, the body left unread
// however long it is said to be.
TEST_F(StatusServerTest, BodiesOnReadOnlyRoutesAreRefused) {
  start();
  const char* heads[] = {
      "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000000000\r\n\r\nxxxx",
      "GET /api/devices HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
  };
  for (const char* head : heads) {
    const HttpReply r = raw(port, head, seconds(10));
    EXPECT_EQ(413, r.status) << head;
    EXPECT_EQ("close", r.header("Connection")) << head;
  }
  // A length of 0 is no body.
  EXPECT_EQ(200, raw(port,
                     "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                     "Connection: close\r\n\r\n")
                     .status);
}

// Connections beyond the limit are closed at once, unanswered, while those
// within it stay open; once one of those goes, a new one is served.
TEST_F(StatusServerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  StatusServerLimits limits;
  limits.maxConnections = 4;
  limits.idleTimeoutSeconds = 60;
  limits.requestTimeoutSeconds = 60;
  start(limits);
  std::vector<int> held;
  for (uint32_t i = 0; i < limits.maxConnections; ++i) {
    const int fd = quorvi::testing::ConnectLocal(port);
    ASSERT_GE(fd, 0);
    if (i % 2 == 0) {  // kept alive after a request, then idle
      ASSERT_TRUE(quorvi::testing::SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
      EXPECT_EQ(200, quorvi::testing::ReadReply(fd, seconds(10)).status);
    }
    held.push_back(fd);
  }
  const auto until = std::chrono::steady_clock::now() + seconds(10);
  while (server->connections() < limits.maxConnections &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_EQ(limits.maxConnections, server->connections());

  // Closed long before any held connection would time out (status 0, not
  // -1 for a time-out).
  EXPECT_EQ(0, HttpRequest(port, "GET", "/metrics", "", seconds(30)).status);
  for (int fd : held) {
    pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0)) << "a held connection was closed";
  }
  close(held.back());
  held.pop_back();
  while (server->connections() >= limits.maxConnections &&
         std::chrono::steady_clock::now() < until + seconds(10)) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(200, HttpRequest(port, "GET", "/metrics", "", seconds(30)).status);
  for (int fd : held) close(fd);
}

// An idle connection is closed after the idle time-out; a client that
// trickles its head or its body, a byte at a time, is cut off after the
// request time-out although it is never idle that long.
TEST_F(StatusServerTest, IdleAndTricklingClientsAreCutOff) {
  StatusServerLimits limits;
  limits.idleTimeoutSeconds = 1;
  limits.requestTimeoutSeconds = 1;
  StatusControl control;
  control.token = "0123456789abcdef0123";
  RecordingControl devices({"hall"});
  control.devices = &devices;
  server.reset(new StatusServer(&model, limits, control));
  std::string error;
  ASSERT_TRUE(server->start("127.0.0.1", 0, &error)) << error;
  port = server->port();

  const int idle = quorvi::testing::ConnectLocal(port);
  ASSERT_GE(idle, 0);
  EXPECT_EQ(0, quorvi::testing::ReadReply(idle, seconds(10)).status) << "stays open";
  close(idle);

  const int head = quorvi::testing::ConnectLocal(port);
  ASSERT_TRUE(quorvi::testing::SendAll(head, "GET /metrics HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_TRUE(closedWhileTrickling(head, "X-Slow: abcdefgh", seconds(20)));
  close(head);

  const int body = quorvi::testing::ConnectLocal(port);
  ASSERT_TRUE(quorvi::testing::SendAll(
      body, "POST /api/devices/hall/outputs HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                control.token +
                "\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n{\"alarm\":"));
  EXPECT_TRUE(closedWhileTrickling(body, "        ", seconds(20)));
  close(body);
  EXPECT_GE(server->requestsTimedOut(), 2u);
  EXPECT_TRUE(devices.calls().empty());
  EXPECT_EQ(200, HttpGet(port, "/metrics").status);
}

constexpr char kToken[] = "s3cret-token-0123456789";

// A POST with a JSON body, the token given as authorization ("" for none).
std::string post(const std::string& path, const std::string& authorization, const std::string& body,
                 const std::string& type = "application/json") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" +
         (authorization.empty() ? "" : "Authorization: " + authorization + "\r\n") +
         (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class ControlRouteTest : public StatusServerTest {
 protected:
  ControlRouteTest() : devices({"hall", "a/b"}) {}
  void startControl(const std::string& token) {
    StatusControl control;
    control.token = token;
    control.devices = &devices;
    server.reset(new StatusServer(&model, StatusServerLimits(), control));
    std::string error;
    ASSERT_TRUE(server->start("127.0.0.1", 0, &error)) << error;
    port = server->port();
  }
  RecordingControl devices;
};

TEST_F(ControlRouteTest, OutputRequestsAreCheckedThenPassedOn) {
  startControl(kToken);
  const std::string bearer = std::string("Bearer ") + kToken;
  struct Case {
    std::string request;
    int status;
    const char* says;  // part of the body
  };
  const std::string big(5000, ' ');
  const Case cases[] = {
      {post("/api/devices/hall/outputs", "", "{\"alarm\":1}"), 401, "bearer token is needed"},
      {post("/api/devices/hall/outputs", "Bearer wrong", "{\"alarm\":1}"), 401, "wrong"},
      {post("/api/devices/hall/outputs", bearer + "x", "{\"alarm\":1}"), 401, "wrong"},
      {post("/api/devices/hall/outputs", "Basic " + std::string(kToken), "{\"alarm\":1}"), 401,
       "wrong"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":1}", "text/plain"), 415,
       "application/json"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":1}", ""), 415, "application/json"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":1" + big + "}"), 413, "4096"},
      {post("/api/devices/hall/outputs", bearer, "[1]"), 400, "not valid JSON"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":"), 400, "not valid JSON"},
      {post("/api/devices/hall/outputs", bearer, "{}"), 400, "no output given"},
      {post("/api/devices/hall/outputs", bearer, "{\"siren\":1}"), 400, "unknown output"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":2}"), 400, "must be 0, 1"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":\"1\"}"), 400, "must be 0, 1"},
      {post("/api/devices/hall/outputs", bearer, "{\"alarm\":1,\"alarm\":0}"), 400, "twice"},
      {post("/api/devices/attic/outputs", bearer, "{\"alarm\":1}"), 404, "no device attic"},
      {"GET /api/devices/hall/outputs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405,
       "only POST"},
      {post("/api/devices/hall/outputs", bearer, "{\"relais\":1,\"alarm\":true}"), 200,
       "\"BUZZER_ALARM\" : 1"},
      {post("/api/devices/a%2Fb/outputs", bearer + "  ", "{\"relay\":0}"), 401, "wrong"},
      {post("/api/devices/a%2Fb/outputs", "bearer " + std::string(kToken),
            "{\"relay\":0, \"mute\": false, \"highfreq\": 1}", "Application/JSON; charset=utf-8"),
       200, "\"RELAIS\" : 0"},
  };
  for (const Case& c : cases) {
    const HttpReply r = raw(port, c.request);
    EXPECT_EQ(c.status, r.status) << c.request.substr(0, 200) << "\n" << r.head << r.body;
    EXPECT_NE(std::string::npos, r.body.find(c.says)) << c.request.substr(0, 200) << "\n" << r.body;
    EXPECT_EQ(std::string::npos, r.body.find(kToken));
    if (c.status == 401) {
      EXPECT_EQ("Bearer realm=\"buzzerhost\"", r.header("WWW-Authenticate"));
    }
  }
  // Only the well-formed, authorised requests reached the host, with who
  // sent them.
  const std::vector<RecordingControl::Call> calls = devices.calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("attic", calls[0].device);
  EXPECT_EQ("hall", calls[1].device);
  EXPECT_EQ(1, calls[1].change.relay);
  EXPECT_EQ(1, calls[1].change.alarm);
  EXPECT_EQ(-1, calls[1].change.mute);
  EXPECT_EQ("a/b", calls[2].device);
  EXPECT_EQ(0, calls[2].change.relay);
  EXPECT_EQ(-1, calls[2].change.alarm);
  EXPECT_EQ(0, calls[2].change.mute);
  EXPECT_EQ(1, calls[2].change.highfreq);
  EXPECT_EQ(0u, calls[1].who.find("127.0.0.1:")) << calls[1].who;

  // A body without a length (chunked) could be refused only once read to
  // its end: refused at once.
  const std::string chunked =
      "POST /api/devices/hall/outputs HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer +
      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  EXPECT_EQ(411, raw(port, chunked + "b\r\n{\"alarm\":0}\r\n0\r\n\r\n").status);
  EXPECT_EQ(411, raw(port, chunked + "1388\r\n" + big).status);
  EXPECT_EQ(3u, devices.calls().size());

  // A device that cannot take the change now, or whose unit did not.
  devices.force("hall", ControlResult::kRefused);
  EXPECT_EQ(409, raw(port, post("/api/devices/hall/outputs", bearer, "{\"alarm\":0}")).status);
  devices.force("hall", ControlResult::kFailed);
  EXPECT_EQ(502, raw(port, post("/api/devices/hall/outputs", bearer, "{\"alarm\":0}")).status);
}

// Without a token, control is off: every control route answers 403, and
// the read-only routes still take no POST.
TEST_F(ControlRouteTest, ControlIsOffWithoutAToken) {
  startControl("");
  for (const char* path : {"/api/devices/hall/outputs", "/api/alertmanager"}) {
    const HttpReply r = raw(port, post(path, std::string("Bearer ") + kToken, "{\"alarm\":1}"));
    EXPECT_EQ(403, r.status) << path;
    EXPECT_NE(std::string::npos, r.body.find("control is off")) << r.body;
  }
  EXPECT_EQ(405, raw(port, post("/api/devices", "", "{}")).status);
  EXPECT_TRUE(devices.calls().empty());
}

// A TZ changed while the host runs (without tzset) shows on the next page.
TEST_F(StatusServerTest, PagesFollowAChangedTimeZone) {
  quorvi::testing::ScopedTimeZone zone("UTC0");
  StatusServer pages(&model);
  const std::string utc = pages.get("/status.xml").body;
  EXPECT_NE(std::string::npos, utc.find("val=\"UTC+00:00\"")) << utc;
  setenv("TZ", "EST5", 1);
  const std::string est = pages.get("/status.xml").body;
  EXPECT_NE(std::string::npos, est.find("val=\"UTC-05:00\"")) << est;
}

TEST_F(StatusServerTest, ServesWhileTheModelIsFed) {
  start();
  std::atomic<bool> done{false};
  // Writes to the model without a pause while the server's threads read it, flipping both the
  // relay and the state on each round.
  std::thread feeder([&] {
    for (int i = 0; !done; ++i) {
      BSONObject r = report(i % 2);
      model.polled(hall, Status::OK(), &r, 0.001);
      model.stateChanged(hall, i % 2 == 0 ? 4 : 2);
    }
  });
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      const char* paths[] = {"/", "/status.xml", "/api/devices", "/metrics"};
      for (int i = 0; i < 10; ++i) {
        // Client t starts at path t and moves on by one each time, so the clients tend to ask for
        // different documents at once: client 1 begins with /status.xml, then /api/devices.
        if (HttpGet(port, paths[(t + i) % 4]).status == 200) ++answered;
      }
    });
  }
  // The clients are joined before done is set, so the feeder runs for as long as requests are
  // made. Four clients with ten requests each give the 40 expected below.
  for (std::thread& c : clients) c.join();
  done = true;
  feeder.join();
  EXPECT_EQ(40, answered.load());
}

TEST_F(StatusServerTest, AnAddressInUseIsRefusedWithItsReason) {
  start();
  StatusServer second(&model);
  std::string error;
  EXPECT_FALSE(second.start("127.0.0.1", port, &error));
  EXPECT_NE(std::string::npos, error.find("cannot listen on 127.0.0.1 port")) << error;
  // An address of no interface here (TEST-NET-1), so no resolver is asked.
  EXPECT_FALSE(second.start("192.0.2.1", 0, &error));
  EXPECT_NE(std::string::npos, error.find("cannot listen on 192.0.2.1 port 0")) << error;
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
