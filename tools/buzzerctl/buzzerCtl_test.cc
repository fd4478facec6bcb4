// The control client against a small real HTTP server (libmicrohttpd) that
// plays the host: it records each request and answers as told.
#include "tools/buzzerctl/buzzerCtl.h"

#include <gtest/gtest.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonobject.h"
#include "testing/program.h"
#include "testing/temp_dir.h"
#include "tools/buzzerctl/httpClient.h"

namespace quorvi {
namespace buzzerctl {
namespace {

struct Recorded {
  std::string method;
  std::string url;
  std::string authorization;
  std::string contentType;
  std::string body;
};

// The host's HTTP side as the client sees it.
class FakeHost {
 public:
  FakeHost() {
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr,
                               nullptr, &FakeHost::handle, this, MHD_OPTION_LISTENING_ADDRESS_REUSE,
                               1, MHD_OPTION_END);
    if (daemon_ != nullptr) {
      const union MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
      port_ = info != nullptr ? info->port : 0;
    }
  }
  ~FakeHost() {
    if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  }

  // The next answers: status, body, and whether to send it chunked.
  void answer(unsigned int status, const std::string& body, bool chunked = false) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_ = body;
    chunked_ = chunked;
  }
  std::vector<Recorded> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  uint16_t port() const { return port_; }

 private:
  struct Call {
    Recorded r;
  };

  static MHD_Result handle(void* self, struct MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload, size_t* uploadSize,
                           void** state) {
    FakeHost* host = static_cast<FakeHost*>(self);
    Call* call = static_cast<Call*>(*state);
    if (call == nullptr) {
      call = new Call();
      call->r.method = method;
      call->r.url = url;
      const char* auth = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization");
      call->r.authorization = auth != nullptr ? auth : "";
      const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type");
      call->r.contentType = type != nullptr ? type : "";
      *state = call;
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      call->r.body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    unsigned int status;
    std::string body;
    bool chunked;
    {
      std::lock_guard<std::mutex> lock(host->mu_);
      host->requests_.push_back(call->r);
      status = host->status_;
      body = host->body_;
      chunked = host->chunked_;
    }
    delete call;
    *state = nullptr;
    struct MHD_Response* response;
    if (chunked) {
      // Unknown size: sent chunked, in pieces of at most 7 bytes.
      auto* text = new std::string(body);
      response = MHD_create_response_from_callback(
          MHD_SIZE_UNKNOWN, 7,
          [](void* cls, uint64_t pos, char* buf, size_t max) -> ssize_t {
            const std::string& t = *static_cast<std::string*>(cls);
            if (pos >= t.size()) return MHD_CONTENT_READER_END_OF_STREAM;
            const size_t n = std::min(max, t.size() - static_cast<size_t>(pos));
            std::memcpy(buf, t.data() + pos, n);
            return static_cast<ssize_t>(n);
          },
          text, [](void* cls) { delete static_cast<std::string*>(cls); });
    } else {
      response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                 MHD_RESPMEM_MUST_COPY);
    }
    MHD_add_response_header(response, "Content-Type", "application/json");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
  }

  struct MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
  std::mutex mu_;
  unsigned int status_ = 200;
  std::string body_ = "{}";
  bool chunked_ = false;
  std::vector<Recorded> requests_;
};

struct CtlRun {
  int status = -1;
  std::string out;
  std::string err;
};

CtlRun ctl(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CtlRun r;
  r.status = runBuzzerCtl(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

constexpr char kDevices[] =
    "{\"host\": \"bench\", \"devices\": ["
    "{\"name\": \"hall\", \"id\": 3, \"condition\": \"connected\", \"conditionReason\": \"\","
    " \"outputs\": {\"HIGHFREQ\": false, \"MUTE\": true, \"RELAIS\": true, \"BUZZER_ALARM\": false}},"
    "{\"name\": \"cellar\\u001b[31m\", \"id\": 4, \"condition\": \"not responding\","
    " \"conditionReason\": \"no answer within 500 ms\", \"outputs\": {}}],"
    " \"events\": []}";

class BuzzerCtlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(0, host.port()); }
  // A token file of its own for each text.
  std::string token(const std::string& text) {
    const std::string path = dir.Write("token" + std::to_string(++tokens), text);
    chmod(path.c_str(), 0600);
    return "--token-file=" + path;
  }

  quorvi::testing::TempDir dir;
  FakeHost host;
  int tokens = 0;
};

TEST_F(BuzzerCtlTest, StatusListsEachDeviceWithConditionAndOutputs) {
  for (bool chunked : {false, true}) {
    host.answer(200, kDevices, chunked);
    const CtlRun r = ctl({"--url", host.url(), "status"});
    EXPECT_EQ(0, r.status) << r.err;
    // The escape sequence in the second name is shown, not sent to the
    // terminal.
    EXPECT_EQ(
        "hall\t3\tconnected\thighfreq=off mute=on relay=on alarm=off\n"
        "cellar\xE2\x90\x9B[31m\t4\tnot responding\tno report yet\tno answer within 500 ms\n",
        r.out)
        << (chunked ? "chunked" : "plain");
  }
  const std::vector<Recorded> calls = host.requests();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("GET", calls[0].method);
  EXPECT_EQ("/api/devices", calls[0].url);
  EXPECT_EQ("", calls[0].authorization) << "no token where none is needed";
}

TEST_F(BuzzerCtlTest, SetPostsOnlyTheNamedOutputsWithTheBearerToken) {
  struct Case {
    std::vector<std::string> words;
    const char* url;
    int32_t relais;  // -1: not sent
    int32_t alarm;
    int32_t mute;
  } cases[] = {
      {{"set", "hall", "relay=on"}, "/api/devices/hall/outputs", 1, -1, -1},
      {{"set", "hall", "relay=on", "--timeout=2000"}, "/api/devices/hall/outputs", 1, -1, -1},
      {{"set", "hall", "alarm=off", "relay=0"}, "/api/devices/hall/outputs", 0, 0, -1},
      {{"set", "a b/c?&", "alarm=1"}, "/api/devices/a b/c?&/outputs", -1, 1, -1},
      {{"--", "set", "-x", "relay=off", "mute=on"}, "/api/devices/-x/outputs", 0, -1, 1},
  };
  const std::string tokenOption = token("s3cret-token\r\n");
  host.answer(200, "{\"report\": {\"name\": \"hall\"}, \"buzzer\": {\"RELAIS\": 1}}");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--url=" + host.url(), tokenOption};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const CtlRun r = ctl(args);
    EXPECT_EQ(0, r.status) << c.url << " " << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\"RELAIS\" : 1")) << r.out;
    const Recorded call = host.requests().back();
    EXPECT_EQ("POST", call.method);
    EXPECT_EQ(c.url, call.url);
    EXPECT_EQ("Bearer s3cret-token", call.authorization);
    EXPECT_EQ("application/json", call.contentType);
    BSONBuilder body;
    ASSERT_TRUE(body.fromJSON(call.body.c_str()).ok()) << call.body;
    const BSONObject doc = body.toObject(false);
    EXPECT_EQ(c.relais, doc.getInt32("relais", -1)) << call.body;
    EXPECT_EQ(c.alarm, doc.getInt32("alarm", -1)) << call.body;
    EXPECT_EQ(c.mute, doc.getInt32("mute", -1)) << call.body;
    EXPECT_EQ((c.relais >= 0 ? 1u : 0u) + (c.alarm >= 0 ? 1u : 0u) + (c.mute >= 0 ? 1u : 0u),
              doc.count())
        << call.body;
  }
}

TEST_F(BuzzerCtlTest, RefusalsExitOneWithTheServersReasonAndNeverTheToken) {
  struct Case {
    unsigned int status;
    const char* body;
    const char* reason;
  } cases[] = {
      {401, "{\"error\": \"missing or wrong token\"}", "401 Unauthorized: missing or wrong token"},
      {403, "control is off\n", "403 Forbidden: control is off"},
      {404, "{\"error\": \"no device 'hall'\"}", "404 Not Found: no device 'hall'"},
      {400, "{\"reason\": \"relais must be 0 or 1\"}", "400 Bad Request: relais must be 0 or 1"},
      {413, "", "413 Content Too Large"},
      {500, "\x1b]0;owned\x07", "500 Internal Server Error: \xE2\x90\x9B]0;owned\xE2\x90\x87"},
  };
  const std::string tokenOption = token("s3cret-token\n");
  for (const Case& c : cases) {
    host.answer(c.status, c.body);
    const CtlRun r = ctl({"--url=" + host.url(), tokenOption, "set", "hall", "relay=on"});
    EXPECT_EQ(1, r.status) << c.status;
    EXPECT_NE(std::string::npos, r.err.find(std::string("set hall refused: ") + c.reason)) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string::npos, r.err.find("s3cret")) << r.err;
  }
}

TEST_F(BuzzerCtlTest, BadCommandLinesExitTwoWithoutARequest) {
  const std::string tokenOption = token("t\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--url=" + host.url()},
      {"--url=" + host.url(), "reboot"},
      {"--url=" + host.url(), "status", "extra"},
      {"--url=" + host.url(), tokenOption, "set", "hall"},
      {"--url=" + host.url(), tokenOption, "set", "hall", "buzz=on"},
      {"--url=" + host.url(), tokenOption, "set", "hall", "relay=maybe"},
      {"--url=" + host.url(), tokenOption, "set", "hall", "relay"},
      {"--url=" + host.url(), tokenOption, "set", "hall", "relay=on", "relay=off"},
      {"--url=" + host.url(), tokenOption, "set", "", "relay=on"},
      {"--url=" + host.url(), "set", "hall", "relay=on"},  // no token file
      {"--url=https://127.0.0.1:1", "status"},
      {"--url=http://example.com:8080", "status"},
      {"--url=http://127.0.0.1:0", "status"},
      {"--url=http://127.0.0.1:99999", "status"},
      {"--url=http://user:pw@127.0.0.1:80", "status"},
      {"--url=http://[127.0.0.1]:80", "status"},
      {"--timeout=0", "status"},
      {"--timeout", "soon", "status"},
      {"--bogus", "status"},
      {"--url"},
      {"--url=" + host.url(), tokenOption, "set", "-x", "relay=on"},  // -x: an option
  };
  for (const std::vector<std::string>& args : cases) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(2, ctl(args).status) << line;
  }
  EXPECT_TRUE(host.requests().empty());
  const CtlRun help = ctl({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: buzzerctl [OPTION]... status\n")) << help.out;
}

TEST_F(BuzzerCtlTest, UnreachableHostsAndBadTokenFilesExitOne) {
  // A port nobody listens on, and one whose listener never answers.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  struct sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<struct sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(silent, 4));
  socklen_t size = sizeof address;
  ASSERT_EQ(0, getsockname(silent, reinterpret_cast<struct sockaddr*>(&address), &size));
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address.sin_port = 0;
  ASSERT_EQ(0, bind(closed, reinterpret_cast<struct sockaddr*>(&address), sizeof address));
  size = sizeof address;
  ASSERT_EQ(0, getsockname(closed, reinterpret_cast<struct sockaddr*>(&address), &size));
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--url=" + closedUrl, "status"}, "cannot connect to 127.0.0.1:"},
      {{"--url=" + silentUrl, "--timeout=300", "status"}, "no complete answer from 127.0.0.1:"},
      {{"--url=" + host.url(), "--token-file=" + dir.File("missing"), "set", "h", "relay=on"},
       "cannot read the token file"},
      {{"--url=" + host.url(), token("\n"), "set", "h", "relay=on"}, "holds no token"},
      {{"--url=" + host.url(), token("two words\n"), "set", "h", "relay=on"},
       "blank or control character"},
  };
  for (const Case& c : cases) {
    const CtlRun r = ctl(c.args);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.message << " / " << r.err;
  }
  close(silent);
  close(closed);
  EXPECT_TRUE(host.requests().empty());
}

TEST(HttpUrl, PercentEncodesAllButUnreservedBytes) {
  EXPECT_EQ("hall-1_b.c~", percentEncode("hall-1_b.c~"));
  EXPECT_EQ("a%20b%2Fc%3F%23%25%0A%C3%A9", percentEncode("a b/c?#%\n\xC3\xA9"));
  EXPECT_EQ("%2E%2E", percentEncode(".."));
  EXPECT_EQ("%2E", percentEncode("."));
  EXPECT_EQ("...", percentEncode("..."));
}

TEST(HttpUrl, ParsesNumericAddressesAndLocalhost) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1", 8080, ""},
      {"HTTP://10.0.0.2", "10.0.0.2", 80, ""},
      {"http://localhost:1/", "localhost", 1, ""},
      {"http://[::1]:9000/buzzer/", "::1", 9000, "/buzzer"},
  };
  for (const Case& c : cases) {
    HttpUrl url;
    std::string why;
    ASSERT_TRUE(parseHttpUrl(c.text, &url, &why)) << c.text << ": " << why;
    EXPECT_EQ(c.host, url.host);
    EXPECT_EQ(c.port, url.port);
    EXPECT_EQ(c.path, url.path);
  }
}

TEST(BuzzerCtlProgram, HelpAndUsageExitStatuses) {
  using quorvi::testing::Program;
  using quorvi::testing::ProjectProgram;
  Program help(ProjectProgram(BUZZERCTL_PROGRAM, {"--help"}));
  EXPECT_EQ(0, help.finish(std::chrono::seconds(20)));
  EXPECT_EQ(0u, help.out().find("Usage: buzzerctl")) << help.out();
  Program bad(ProjectProgram(BUZZERCTL_PROGRAM, {"frobnicate"}));
  EXPECT_EQ(2, bad.finish(std::chrono::seconds(20)));
  EXPECT_NE(std::string::npos, bad.err().find("unknown command")) << bad.err();
}

}  // namespace
}  // namespace buzzerctl
}  // namespace quorvi
