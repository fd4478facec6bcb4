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

namespace quorvi {
namespace buzzerhost {
namespace {

using quorvi::testing::HttpGet;
using quorvi::testing::HttpReply;
using quorvi::testing::HttpRequest;
using std::chrono::milliseconds;
using std::chrono::seconds;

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
    hall = model.addDevice("hall <east> & \"west\"", 1);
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
  const size_t silent = model.addDevice("attic", 2);
  model.stateChanged(silent, 2);
  model.polled(silent, Status::Failed("Buzzer Device get BuzzerState"), nullptr, 0.3);
  const HttpReply later = HttpGet(port, "/");
  ASSERT_EQ(200, later.status);
  const size_t card = later.body.find("data-device=\"attic\"");
  ASSERT_NE(std::string::npos, card) << later.body;
  const std::string attic = later.body.substr(card);
  EXPECT_NE(std::string::npos,
            later.body.find("<div class=\"card state-2\" data-device=\"attic\">"));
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

TEST_F(StatusServerTest, OversizedRequestHeadsAreRefused) {
  start();
  const std::string big(16384, 'a');
  const HttpReply header = HttpRequest(port, "GET", "/metrics", "X-Big: " + big + "\r\n");
  EXPECT_TRUE(header.status == 431 || header.status == 400) << header.head;
  const HttpReply line = HttpRequest(port, "GET", "/" + big);
  EXPECT_TRUE(line.status == 414 || line.status == 431 || line.status == 400) << line.head;
  EXPECT_EQ(200, HttpGet(port, "/metrics").status);
}

// Connections beyond the limit wait unaccepted until a place is free; an
// idle connection is closed after its time-out, which frees its place.
TEST_F(StatusServerTest, ConnectionsAreBoundedAndIdleOnesClosed) {
  StatusServerLimits limits;
  limits.maxConnections = 4;
  limits.idleTimeoutSeconds = 1;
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

  // One more is answered, but only once an idle one has been closed.
  EXPECT_EQ(200, HttpRequest(port, "GET", "/metrics", "", seconds(20)).status);
  EXPECT_LE(server->connections(), limits.maxConnections);
  int closed = 0;
  for (int fd : held) {
    pollfd p = {fd, POLLIN, 0};
    char byte;
    if (poll(&p, 1, 0) == 1 && recv(fd, &byte, 1, 0) <= 0) ++closed;
  }
  EXPECT_GE(closed, 1);
  for (int fd : held) {
    EXPECT_EQ(0, quorvi::testing::ReadReply(fd, seconds(limits.idleTimeoutSeconds + 5)).status)
        << "an idle connection stays open";
    close(fd);
  }
}

TEST_F(StatusServerTest, ServesWhileTheModelIsFed) {
  start();
  std::atomic<bool> done{false};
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
        if (HttpGet(port, paths[(t + i) % 4]).status == 200) ++answered;
      }
    });
  }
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
  EXPECT_FALSE(second.start("192.0.2.1", 0, &error));  // no address of this machine
  EXPECT_NE(std::string::npos, error.find("cannot listen on 192.0.2.1 port 0")) << error;
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
