#include "tools/buzzerhost/buzzerHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "testing/device_config.h"
#include "testing/file_size_limit.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzerhost {
namespace {

// An output stream the host writes from its threads while a test waits
// for text in it.
class SharedText : public std::streambuf {
 public:
  std::string str() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    text_.clear();
  }
  // Waits until the text holds part; false after the limit.
  bool waitFor(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return waitUntil([&](const std::string& text) { return text.find(part) != std::string::npos; },
                     limit);
  }
  template <typename Test>
  bool waitUntil(Test test, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return test(text_); });
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char one = traits_type::to_char_type(c);
      xsputn(&one, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      text_.append(s, static_cast<size_t>(n));
    }
    cv_.notify_all();
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

// All four outputs are off here, so a test that switches one on can see the change. With
// --simulate the host works on a copy that names a pseudo-terminal, and the port given here is not
// the one used.
const char* const kConfig =
    "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"hall\", \"id\": 1,"
    " \"highfreq\": 0, \"relais\": 0, \"mute\": 0, \"alarm\": 0}";

class BuzzerHostTest : public ::testing::Test {
 protected:
  // Writes the configuration as hall.json and appends its path after the extra options. The check
  // is an EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  HostOptions options(const std::string& config, std::vector<std::string> extra = {}) {
    extra.push_back(dir.Write("hall.json", config));
    HostOptions o;
    std::string error;
    EXPECT_TRUE(parseHostOptions(extra, &o, &error)) << error;
    return o;
  }

  int run(const HostOptions& o) {
    outText.clear();
    errText.clear();
    HostSignals signals;
    return runHost(o, out, err, &signals);
  }

  // Runs the host on a thread of its own; finish() requests the stop and
  // returns the exit status.
  struct Running {
    HostSignals signals;
    int status = -1;
    std::thread thread;
    int finish() {
      signals.requestStop();
      if (thread.joinable()) thread.join();
      return status;
    }
    ~Running() { finish(); }
  };
  void start(Running* pRunning, const HostOptions& o) {
    outText.clear();
    errText.clear();
    pRunning->thread = std::thread(
        [this, pRunning, o] { pRunning->status = runHost(o, out, err, &pRunning->signals); });
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(outText.str());
    std::string line;
    while (std::getline(in, line)) all.push_back(line);
    return all;
  }

  // The "event" of every output line, in order.
  std::vector<std::string> events() const {
    const std::string head = "{\"event\":\"";
    std::vector<std::string> names;
    for (const std::string& line : lines()) {
      if (line.compare(0, head.size(), head) != 0) continue;
      // The head is 10 characters long. In a line starting {"event":"poll" the closing quote is
      // found at 14, which gives a length of 4 and the name "poll".
      names.push_back(line.substr(head.size(), line.find('"', head.size()) - head.size()));
    }
    return names;
  }

  // Whether one output line holds all the parts, in this order.
  bool printed(const std::vector<std::string>& parts) const {
    for (const std::string& line : lines()) {
      size_t at = 0;
      bool all = true;
      for (const std::string& part : parts) {
        at = line.find(part, at);
        if (at == std::string::npos) {
          all = false;
          break;
        }
        // The next search starts behind the part just found, so parts must follow one another and
        // cannot overlap.
        at += part.size();
      }
      if (all) return true;
    }
    return false;
  }

  quorvi::testing::TempDir dir;
  SharedText outText;
  SharedText errText;
  std::ostream out{&outText};
  std::ostream err{&errText};
};

using Names = std::vector<std::string>;

TEST_F(BuzzerHostTest, SimulatedRunPollsSwitchesAndShutsDown) {
  const HostOptions o = options(kConfig, {"--simulate", "--interval=0", "--polls=3",
                                          "--request=version", "--request=1:set=1,1"});
  ASSERT_EQ(kExitOk, run(o)) << errText.str();
  EXPECT_EQ((Names{"module", "create", "state", "state", "connect", "request", "report", "poll",
                   "request", "report", "poll", "poll", "state", "disconnect", "release"}),
            events())
      << outText.str();
  EXPECT_TRUE(printed({"\"state\":4,\"name\":\"kConnected\""}));
  EXPECT_TRUE(printed(
      {"\"request\":\"version\",\"status\":\"OK\",\"result\":{ \"version\" : \"0.00.1\" }"}));
  EXPECT_TRUE(printed(
      {"\"event\":\"report\",\"device\":\"hall\"", "\"RELAIS\" : 0, \"BUZZER_ALARM\" : 0"}));
  EXPECT_TRUE(printed(
      {"\"event\":\"report\",\"device\":\"hall\"", "\"RELAIS\" : 1, \"BUZZER_ALARM\" : 1"}));
  EXPECT_TRUE(printed({"\"what\":\"ups\""}));
}

TEST_F(BuzzerHostTest, ReplaceAndTraceRequests) {
  const std::string replacement = dir.Write(
      "new.json",
      "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"new\", \"id\": 2,"
      " \"highfreq\": 1, \"relais\": 1, \"mute\": 0, \"alarm\": 0}");
  const HostOptions o = options(
      kConfig, {"--simulate", "--interval=0", "--polls=1", "--trace",
                "--request=replace=" + replacement, "--request=config", "--request=status"});
  ASSERT_EQ(kExitOk, run(o)) << errText.str();
  EXPECT_TRUE(printed({"\"request\":\"replace=", "\"status\":\"OK\""}));
  EXPECT_TRUE(printed({"\"kind\":\"sent\",\"bytes\":\"9a\""}));  // highfreq and relay on
  EXPECT_TRUE(
      printed({"\"request\":\"config\",\"status\":\"OK\",\"result\":{", "\"name\" : \"new\""}));
  EXPECT_TRUE(printed(
      {"\"request\":\"status\",\"status\":\"OK\",\"result\":{ \"state\" : \"kConnected\" }"}));
  EXPECT_TRUE(printed({"\"HIGHFREQ\" : 1, \"MUTE\" : 0, \"RELAIS\" : 1"}));
  // The user's file is left alone; the simulated copy took the save.
  EXPECT_EQ(kConfig, quorvi::testing::TempDir::Read(dir.File("hall.json")));
}

TEST_F(BuzzerHostTest, SilentUnitKeepsTheHostRunning) {
  const HostOptions o = options(kConfig, {"--simulate=silent", "--interval=0", "--polls=2"});
  // The run goes on to its end; its status says the unit never answered.
  ASSERT_EQ(kExitSilentDevice, run(o)) << errText.str();
  EXPECT_TRUE(printed({"\"state\":2,\"name\":\"kNotResponding\""}));
  EXPECT_TRUE(
      printed({"\"event\":\"poll\",\"device\":\"hall\",\"poll\":2,\"status\":\"OK\","
               "\"document\":null,\"answered\":false"}));
  EXPECT_NE(std::string::npos, errText.str().find("buzzerhost: hall never answered\n"))
      << errText.str();
}

TEST_F(BuzzerHostTest, SetUpFailures) {
  {
    SCOPED_TRACE("incomplete configuration");
    const HostOptions o =
        options("{\"timeout\": 1, \"comstr\": \"x:9600,N,8,1\"}", {"--simulate", "--polls=1"});
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_TRUE(printed({"\"status\":\"Invalid argument: Config timeout|comstr|name|id\""}));
    EXPECT_EQ((Names{"module", "create"}), events());
    EXPECT_NE(std::string::npos,
              errText.str().find("no device from " + dir.File("hall.json") +
                                 ": Invalid argument: Config timeout|comstr|name|id\n"))
        << errText.str();
  }
  {
    SCOPED_TRACE("missing configuration file");
    HostOptions o = options(kConfig, {"--polls=1"});
    o.configs = {dir.File("none.json")};
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_NE(std::string::npos,
              errText.str().find("no device from " + dir.File("none.json") +
                                 ": Invalid argument: invalid BSON arguments (cannot read " +
                                 dir.File("none.json") + ": No such file"))
        << errText.str();
  }
  {
    // A port that does not open is no set-up failure: the bounded run
    // spends its turn on the attempt and ends without an answer.
    SCOPED_TRACE("wrong comstr");
    const HostOptions o = options(
        "{\"timeout\": 1, \"comstr\": \"/nonexistent/tty:9600,N,8,1\", \"name\": 1, \"id\": 1}",
        {"--polls=1"});
    EXPECT_EQ(kExitSilentDevice, run(o));
    EXPECT_TRUE(printed({"\"status\":\"Failed: XPLOpen: /nonexistent/tty:9600,N,8,1\""}));
    EXPECT_EQ((Names{"module", "create", "connect", "disconnect", "release"}), events());
    EXPECT_NE(
        std::string::npos,
        errText.str().find("cannot connect Buzzer: Failed: XPLOpen: /nonexistent/tty:9600,N,8,1"))
        << errText.str();
  }
  {
    SCOPED_TRACE("no module");
    HostOptions o = options(kConfig, {"--module=" + dir.File("none.so")});
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_NE(std::string::npos, errText.str().find("cannot load module")) << errText.str();
    EXPECT_TRUE(events().empty());
  }
  {
    SCOPED_TRACE("bad simulation settings");
    EXPECT_EQ(kExitUsage, run(options(kConfig, {"--simulate=loud"})));
    EXPECT_NE(std::string::npos, errText.str().find("loud"));
  }
}

TEST_F(BuzzerHostTest, StopRequestEndsTheRunCleanly) {
  const HostOptions o = options(kConfig, {"--simulate", "--interval=20"});  // would poll forever
  Running host;
  start(&host, o);
  ASSERT_TRUE(outText.waitFor("\"event\":\"poll\"")) << errText.str();
  ASSERT_EQ(kExitOk, host.finish()) << errText.str();
  const Names all = events();
  ASSERT_GE(all.size(), 8u) << outText.str();
  EXPECT_EQ((Names{"module", "create", "state", "state", "connect"}),
            Names(all.begin(), all.begin() + 5));
  EXPECT_EQ((Names{"state", "disconnect", "release"}), Names(all.end() - 3, all.end()));
}

TEST_F(BuzzerHostTest, SilentUnitHoldsUpOnlyItsOwnDevice) {
  // "slow" answers its probe and then keeps its first poll waiting (a long
  // time-out) until "quick" has been polled five times and sent the status
  // request that follows its fifth poll. Polled in turn, "slow" would come
  // first and wait for its time-out.
  buzzer::AlarmUnit slow;
  buzzer::AlarmUnit quick;
  slow.setObserver([&](uint8_t, int answer) {
    if (answer >= 0) slow.setSilent(true);
  });
  auto configFor = [&](const char* name, const buzzer::AlarmUnit& unit, int timeout) {
    return dir.Write(std::string(name) + ".json", "{\"timeout\": " + std::to_string(timeout) +
                                                      ", \"comstr\": \"" + unit.comstr() +
                                                      "\", \"name\": \"" + name + "\", \"id\": 1}");
  };
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=0", "--polls=5", "--request=5:status",
                                configFor("slow", slow, 10000), configFor("quick", quick, 1000)},
                               &o, &error))
      << error;
  std::thread release([&] {
    // Probe, five queries, the status query.
    if (quick.waitReceived(7, std::chrono::seconds(60))) {
      slow.setObserver(nullptr);
      slow.setSilent(false);
      slow.babble(std::string(1, '\0'));  // the answer to the waiting query
    }
  });
  const int status = run(o);
  release.join();
  ASSERT_EQ(kExitOk, status) << errText.str();
  // Every poll line of "quick" comes before the first one of "slow".
  std::vector<std::string> polls;
  for (const std::string& line : lines()) {
    if (line.find("\"event\":\"poll\"") == std::string::npos) continue;
    polls.push_back(line.find("\"device\":\"quick\"") != std::string::npos ? "quick" : "slow");
  }
  EXPECT_EQ(
      (Names{"quick", "quick", "quick", "quick", "quick", "slow", "slow", "slow", "slow", "slow"}),
      polls)
      << outText.str();
  EXPECT_TRUE(
      printed({"\"event\":\"poll\",\"device\":\"slow\",\"poll\":1,\"status\":\"OK\","
               "\"document\":{"}));
}

// Occurrences of part in text from position at on.
size_t countFrom(const std::string& text, const std::string& part, size_t at = 0) {
  size_t n = 0;
  for (at = text.find(part, at); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A unit on comstr, answering within timeout ms.
std::string unitConfig(const std::string& name, const std::string& comstr, int32_t timeout = 200,
                       int32_t relay = 0) {
  return quorvi::testing::DeviceConfigText(name, "1", timeout, comstr, relay);
}

// A running host's configuration folder changes under it: every kind of
// change is applied at the reload and said in a line, and the untouched
// device polls on.
TEST_F(BuzzerHostTest, ReloadAppliesTheFolderAsItIsNow) {
  const std::string folder = dir.path() + "/conf";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::map<std::string, std::unique_ptr<buzzer::AlarmUnit>> units;
  for (const char* name : {"a", "b", "c", "d", "e"}) units[name].reset(new buzzer::AlarmUnit());
  auto write = [&](const char* name, int timeout, int relay) {
    return dir.Write(std::string("conf/") + name + ".json",
                     unitConfig(name, units[name]->comstr(), timeout, relay));
  };
  for (const char* name : {"a", "b", "d", "e"}) write(name, 200, 0);
  dir.Write("conf/ignored.txt", unitConfig("ignored", units["a"]->comstr()));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=10", "--config-dir=" + folder}, &o, &error)) << error;
  Running host;
  start(&host, o);
  for (const char* name : {"a", "b", "d", "e"}) {
    ASSERT_TRUE(outText.waitFor("\"device\":\"" + std::string(name) + "\",\"poll\":2,"))
        << name << errText.str();
  }
  write("a", 200, 1);                           // outputs only: applied in place
  std::filesystem::remove(folder + "/b.json");  // removed
  write("c", 200, 0);                           // new
  write("d", 300, 0);                           // a new time-out: a new device
  host.signals.requestReload();
  ASSERT_TRUE(outText.waitFor("\"event\":\"reloaded\"")) << outText.str();
  const std::string atReload = outText.str();
  auto reloadLine = [&](const char* name, const char* outcome) {
    return "{\"event\":\"reload\",\"config\":\"" + folder + "/" + name + ".json\",\"outcome\":\"" +
           outcome + "\"";
  };
  EXPECT_NE(std::string::npos, atReload.find(reloadLine("a", "changed") + ",\"reason\":null,"
                                                                          "\"status\":\"OK\"}"))
      << atReload;
  EXPECT_NE(std::string::npos, atReload.find(reloadLine("b", "removed")));
  EXPECT_NE(std::string::npos, atReload.find(reloadLine("c", "added")));
  EXPECT_NE(std::string::npos, atReload.find(reloadLine("d", "recreated")));
  EXPECT_NE(std::string::npos, atReload.find(reloadLine("e", "unchanged")));
  EXPECT_EQ(std::string::npos, atReload.find("ignored"));
  EXPECT_NE(std::string::npos,
            atReload.find("{\"event\":\"reloaded\",\"added\":1,\"removed\":1,\"changed\":1,"
                          "\"recreated\":1,\"unchanged\":1,\"failed\":0,"))
      << atReload;
  EXPECT_EQ(0x02, units["a"]->state() & 0x0f);  // the relay of the new configuration
  EXPECT_NE(std::string::npos, atReload.find("{\"event\":\"release\",\"device\":\"b\""));

  // The new device polls; the untouched one never stopped.
  ASSERT_TRUE(outText.waitFor("\"device\":\"c\",\"poll\":2,")) << outText.str();
  ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
    return countFrom(text, "{\"event\":\"poll\",\"device\":\"e\"", atReload.size()) >= 2;
  }));
  EXPECT_EQ(0u, countFrom(outText.str(), "{\"event\":\"poll\",\"device\":\"b\"", atReload.size()));

  // What the device saved back of the changed file is what the next reload
  // compares with: nothing has changed now.
  const size_t before = outText.str().size();
  host.signals.requestReload();
  ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
    return text.find("\"event\":\"reloaded\"", before) != std::string::npos;
  }));
  EXPECT_NE(std::string::npos,
            outText.str().find("{\"event\":\"reloaded\",\"added\":0,\"removed\":0,"
                               "\"changed\":0,\"recreated\":0,\"unchanged\":4,\"failed\":0,",
                               before))
      << outText.str().substr(before);
  EXPECT_EQ(kExitOk, host.finish()) << errText.str();
}

#ifdef QUORVI_BUZZERHOST_HTTP
// The devices' names in the order /api/devices gives them.
Names pageOrder(const std::string& outText) {
  const std::string head = "{\"event\":\"http\",\"address\":\"127.0.0.1\",\"port\":";
  const size_t at = outText.find(head);
  if (at == std::string::npos) return {"no http line"};
  const uint16_t port = static_cast<uint16_t>(std::stoi(outText.substr(at + head.size())));
  const std::string body = quorvi::testing::HttpGet(port, "/api/devices").body;
  Names names;
  const std::string key = "\"name\" : \"";
  for (size_t n = body.find(key); n != std::string::npos; n = body.find(key, n + 1)) {
    const size_t from = n + key.size();
    names.push_back(body.substr(from, body.find('"', from) - from));
  }
  return names;
}

// The host's order is that of the configuration files, the command line's
// first, then the folder's by name: devices added or made anew at a reload
// take their place in it, on the pages and in the closing summary alike.
TEST_F(BuzzerHostTest, DevicesKeepTheOrderOfTheirFilesAcrossReloads) {
  const std::string folder = dir.path() + "/conf";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::map<std::string, std::unique_ptr<buzzer::AlarmUnit>> units;
  for (const char* name : {"a", "b", "c", "d", "z"}) units[name].reset(new buzzer::AlarmUnit());
  auto write = [&](const char* name, int timeout) {
    return dir.Write(std::string(name == std::string("z") ? "" : "conf/") + name + ".json",
                     unitConfig(name, units[name]->comstr(), timeout));
  };
  write("b", 200);
  write("d", 200);
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions(
      {"--interval=10", "--http=0", "--config-dir=" + folder, write("z", 200)}, &o, &error))
      << error;
  Running host;
  start(&host, o);
  for (const char* name : {"b", "d", "z"}) {
    ASSERT_TRUE(outText.waitFor("\"device\":\"" + std::string(name) + "\",\"poll\":1,"))
        << name << errText.str();
  }
  EXPECT_EQ((Names{"z", "b", "d"}), pageOrder(outText.str()));
  write("c", 200);  // new, between two
  write("a", 200);  // new, first of the folder
  write("d", 300);  // made anew
  host.signals.requestReload();
  ASSERT_TRUE(outText.waitFor("\"event\":\"reloaded\"")) << outText.str();
  EXPECT_EQ((Names{"z", "a", "b", "c", "d"}), pageOrder(outText.str())) << outText.str();
  EXPECT_EQ(kExitOk, host.finish());
  Names summary;
  std::istringstream in(errText.str());
  for (std::string line; std::getline(in, line);) {
    if (line.find(" polls, ") != std::string::npos) summary.push_back(line.substr(12, 1));
  }
  EXPECT_EQ((Names{"z", "a", "b", "c", "d"}), summary) << errText.str();
}

// Reloads while control orders switch mute (which the device saves over its
// file): the device's own saves are never taken for the operator's change,
// so no reload undoes an order.
TEST_F(BuzzerHostTest, ReloadsNeverUndoControlOrders) {
  buzzer::AlarmUnit unit;
  const std::string config = dir.Write("hall.json", unitConfig("hall", unit.comstr()));
  const std::string token = dir.Write("token", "0123456789abcdef0123456789abcdef\n");
  ASSERT_EQ(0, chmod(token.c_str(), 0600));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions(
      {"--interval=10", "--http=0", "--control-token-file=" + token, config}, &o, &error))
      << error;
  Running host;
  start(&host, o);
  ASSERT_TRUE(outText.waitFor("\"device\":\"hall\",\"poll\":1,")) << errText.str();
  const std::string head = "{\"event\":\"http\",\"address\":\"127.0.0.1\",\"port\":";
  const std::string text = outText.str();
  ASSERT_NE(std::string::npos, text.find(head));
  const uint16_t port =
      static_cast<uint16_t>(std::stoi(text.substr(text.find(head) + head.size())));
  constexpr int kRounds = 20;
  std::thread client([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string body = "{\"mute\":" + std::to_string(i % 2) + "}";
      const int fd = quorvi::testing::ConnectLocal(port);
      if (fd < 0) continue;
      quorvi::testing::SendAll(fd,
                               "POST /api/devices/hall/outputs HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"
                               "Content-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                   body);
      EXPECT_EQ(200, quorvi::testing::ReadReply(fd, std::chrono::seconds(20)).status);
      close(fd);
    }
  });
  for (int i = 1; i <= kRounds; ++i) {
    host.signals.requestReload();
    ASSERT_TRUE(outText.waitUntil([&](const std::string& all) {
      return countFrom(all, "{\"event\":\"reloaded\"") >= static_cast<size_t>(i);
    }));
  }
  client.join();
  EXPECT_EQ(0u, countFrom(outText.str(), "\"outcome\":\"changed\"")) << outText.str();
  EXPECT_EQ(0u, countFrom(outText.str(), "\"outcome\":\"recreated\"")) << outText.str();
  // The last order stands: mute on (kRounds is even), in the unit and the file.
  EXPECT_EQ(0x04, unit.state() & 0x04);
  EXPECT_NE(std::string::npos, quorvi::testing::TempDir::Read(config).find("\"mute\" : 1"))
      << quorvi::testing::TempDir::Read(config);
  EXPECT_EQ(kExitOk, host.finish());
}
#endif

// A file that does not load or fails the check at a reload leaves its
// device as it was.
TEST_F(BuzzerHostTest, ReloadKeepsADeviceWhoseFileTurnedBad) {
  buzzer::AlarmUnit unit;
  const std::string path = dir.Write("hall.json", unitConfig("hall", unit.comstr()));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=10", path}, &o, &error)) << error;
  Running host;
  start(&host, o);
  ASSERT_TRUE(outText.waitFor("\"poll\":1,")) << errText.str();
  const struct {
    const char* bytes;
    const char* reason;
  } cases[] = {
      {"{\"timeout\": 200,,", "parse error"},
      {"{\"timeout\": 200, \"comstr\": \"x\", \"name\": \"hall\"}",
       "Config timeout|comstr|name|id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    dir.Write("hall.json", c.bytes);
    const size_t before = outText.str().size();
    host.signals.requestReload();
    ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
      return text.find("\"event\":\"reloaded\"", before) != std::string::npos;
    }));
    const std::string lines = outText.str().substr(before);
    EXPECT_NE(std::string::npos, lines.find("\"outcome\":\"failed\",\"reason\":\"")) << lines;
    EXPECT_NE(std::string::npos, lines.find(c.reason)) << lines;
    EXPECT_NE(std::string::npos, lines.find("the device keeps its configuration")) << lines;
  }
  const size_t before = outText.str().size();
  ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
    return text.find("\"device\":\"hall\",\"poll\":", before) != std::string::npos;
  }));
  EXPECT_EQ(kExitOk, host.finish());
}

// A unit plugged in after the start is picked up; a port that fails while
// running (the unit's side of the line gone: every read and write fails)
// is said as such, closed and taken back once the unit is there again.
TEST_F(BuzzerHostTest, PortsThatComeAndGoAreTakenBack) {
  const std::string link = dir.path() + "/ttyBUZ";
  const std::string path = dir.Write("hall.json", unitConfig("hall", link + ":9600,N,8,1", 100));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=10", path}, &o, &error)) << error;
  Running host;
  start(&host, o);
  ASSERT_TRUE(
      outText.waitFor("{\"event\":\"connect\",\"device\":\"hall\",\"status\":\"Failed: "
                      "XPLOpen: " +
                      link + ":9600,N,8,1\",\"state\":\"kNoData\",\"reason\":\""))
      << outText.str();
  EXPECT_TRUE(errText.waitFor("cannot connect hall: Failed: XPLOpen: " + link));

  auto plugIn = [&](const buzzer::AlarmUnit& unit) {
    const std::string fresh = link + ".new";
    std::filesystem::create_symlink(unit.path(), fresh);
    std::filesystem::rename(fresh, link);
  };
  std::unique_ptr<buzzer::AlarmUnit> unit(new buzzer::AlarmUnit());
  plugIn(*unit);
  ASSERT_TRUE(outText.waitFor("\"answered\":true")) << outText.str();

  unit.reset();  // the peer goes: the pseudo-terminal is gone
  ASSERT_TRUE(outText.waitFor("\"reason\":\"port error: " + link + ": No such file or directory"))
      << outText.str();
  const size_t failed = outText.str().find("\"reason\":\"port error: ");
  EXPECT_EQ(std::string::npos, outText.str().find("no answer within", failed));
  ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
    return text.find("{\"event\":\"disconnect\",\"device\":\"hall\"", failed) != std::string::npos;
  }));
  unit.reset(new buzzer::AlarmUnit());
  plugIn(*unit);
  ASSERT_TRUE(outText.waitUntil([&](const std::string& text) {
    return text.find("\"answered\":true", failed) != std::string::npos;
  })) << outText.str().substr(failed);
  EXPECT_EQ(kExitOk, host.finish());
}

// Two configurations that name one port: the device that did not get it
// says which device of the host has it, not "another process".
TEST_F(BuzzerHostTest, APortTwoDevicesNameIsSaidToBeTheOthers) {
  buzzer::AlarmUnit unit;
  const std::string a = dir.Write("a.json", unitConfig("a", unit.comstr()));
  // The second names the port through a link.
  std::filesystem::create_symlink(unit.path(), dir.path() + "/ttyLINK");
  const std::string b = dir.Write("b.json", unitConfig("b", dir.path() + "/ttyLINK:9600,N,8,1"));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=0", "--polls=2", a, b}, &o, &error)) << error;
  EXPECT_EQ(kExitSilentDevice, run(o)) << errText.str();
  const bool aGotIt = printed({"{\"event\":\"poll\",\"device\":\"a\"", "\"answered\":true"});
  const bool bGotIt = printed({"{\"event\":\"poll\",\"device\":\"b\"", "\"answered\":true"});
  ASSERT_NE(aGotIt, bGotIt) << outText.str();
  const std::string holder = aGotIt ? "a (" + a + ")" : "b (" + b + ")";
  EXPECT_TRUE(
      printed({"{\"event\":\"connect\",\"device\":\"" + std::string(aGotIt ? "b" : "a"),
               "\"reason\":\"", " is the port of " + holder + ", another device of this host"}))
      << outText.str();
  EXPECT_EQ(std::string::npos, outText.str().find("another process")) << outText.str();
}

// Two devices shown under one name: the host says so once, at the start.
TEST_F(BuzzerHostTest, ANameTwoDevicesShareIsSaidOnce) {
  buzzer::AlarmUnit one;
  buzzer::AlarmUnit two;
  const std::string a = dir.Write("a.json", unitConfig("hall", one.comstr()));
  const std::string b = dir.Write("b.json", unitConfig("hall", two.comstr()));
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=0", "--polls=1", a, b}, &o, &error)) << error;
  EXPECT_EQ(kExitOk, run(o)) << errText.str();
  const std::string said = "buzzerhost: 'hall' names 2 devices (" + a + ", " + b +
                           "): control orders for it are refused until each has its own\n";
  EXPECT_EQ(1u, countFrom(errText.str(), said)) << errText.str();
}

// A scripted unit that fails between two polls ends the run then, not at
// the next poll (an hour later here).
TEST_F(BuzzerHostTest, FailingUnitEndsTheRunAtOnce) {
  const std::string script = dir.Write("fails.q",
                                       "FUNCTION VOID main(VOID)\n"
                                       "  WAITQUERY(5000); ANSWER();\n"  // the probe
                                       "  WAITQUERY(5000); ANSWER();\n"  // poll 1
                                       "  SILENCE(100);\n"
                                       "  ANSWER(256);\n"
                                       "ENDFUNCTION;\n");
  const HostOptions o =
      options(kConfig, {"--simulate=script:" + script, "--interval=3600000", "--polls=2"});
  Running host;
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  outText.clear();
  errText.clear();
  host.thread = std::thread([&] {
    const int status = runHost(o, out, err, &host.signals);
    std::lock_guard<std::mutex> lock(mu);
    host.status = status;
    ended = true;
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended; }))
        << "still waiting for its next poll";
  }
  EXPECT_EQ(kExitUnitFailed, host.finish()) << errText.str();
  EXPECT_NE(std::string::npos, errText.str().find("ANSWER: 256 is not a byte")) << errText.str();
  EXPECT_TRUE(printed({"\"poll\":1,\"status\":\"OK\""}));
  EXPECT_FALSE(printed({"\"poll\":2,"}));
}

// A simulated run that cannot write its simulated configuration ends
// before any device is made: the real port named in the file is never
// opened.
TEST_F(BuzzerHostTest, SimulationThatCannotBeSetUpNeverTouchesTheRealPort) {
  buzzer::AlarmUnit real;
  const HostOptions o =
      options(unitConfig("hall", real.comstr()), {"--simulate", "--polls=1", "--request=set=1,1"});
  int status = -1;
  {
    quorvi::testing::ScopedFileSizeLimit full(16);
    ASSERT_TRUE(full.ok());
    status = run(o);
  }
  EXPECT_EQ(kExitSetUpFailed, status);
  EXPECT_EQ((Names{"module"}), events()) << outText.str();
  EXPECT_NE(std::string::npos, errText.str().find("cannot write the simulated configuration"))
      << errText.str();
  EXPECT_EQ("", real.received());
}

// The device takes a replacement even when it fails its check or its save,
// and writes the outputs from it in every case; the request line says what
// became of it.
TEST_F(BuzzerHostTest, ReplaceSaysWhatBecameOfTheConfiguration) {
  const struct {
    const char* name;
    std::string replacement;
    bool fullDisk;
    std::vector<std::string> parts;  // in the request line, in order
    uint8_t outputs;                 // the unit's afterwards
  } cases[] = {
      {"taken and saved",
       "{\"timeout\": 200, \"comstr\": \"x\", \"name\": \"hall\", \"id\": 1, "
       "\"highfreq\": 0, \"relais\": 1, \"mute\": 0, \"alarm\": 0}",
       false,
       {"\"check\":\"OK\",\"sent\":true,\"saved\":true,\"note\":null,\"status\":\"OK\""},
       0x02},
      {"fails the check: not sent",
       "{\"timeout\": 200, \"comstr\": \"x\", \"relais\": 1, \"highfreq\": 0, \"mute\": 0, "
       "\"alarm\": 1}",
       false,
       {"\"check\":\"Invalid argument: Config timeout|comstr|name|id\",\"sent\":false,"
        "\"saved\":false,\"note\":\"not sent",
        "\"status\":\"Invalid argument: Config timeout|comstr|name|id\""},
       0x00},
      {"not saved: in use, outputs written",
       "{\"timeout\": 200, \"comstr\": \"x\", \"name\": \"hall\", \"id\": 1, "
       "\"highfreq\": 0, \"relais\": 0, \"mute\": 0, \"alarm\": 1}",
       true,
       {"\"check\":\"OK\",\"sent\":true,\"saved\":false,\"note\":\"in use but not saved",
        "the outputs were written from it all the same\",\"status\":\""},
       0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    buzzer::AlarmUnit unit;
    const std::string replacement = dir.Write("new.json", c.replacement);
    const HostOptions o =
        options(unitConfig("hall", unit.comstr()),
                {"--interval=0", "--polls=1", "--request=1:replace=" + replacement});
    {
      std::unique_ptr<quorvi::testing::ScopedFileSizeLimit> full;
      if (c.fullDisk) full.reset(new quorvi::testing::ScopedFileSizeLimit(16));
      run(o);
    }
    std::vector<std::string> parts = {"{\"event\":\"request\",\"device\":\"hall\""};
    parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    EXPECT_TRUE(printed(parts)) << outText.str();
    EXPECT_EQ(c.outputs, unit.state() & 0x0f);
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
