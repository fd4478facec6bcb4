#include "tools/buzzerhost/buzzerHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/alarmUnit.h"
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
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return text_.find(part) != std::string::npos; });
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

const char* const kConfig =
    "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"hall\", \"id\": 1,"
    " \"highfreq\": 0, \"relais\": 0, \"mute\": 0, \"alarm\": 0}";

class BuzzerHostTest : public ::testing::Test {
 protected:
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

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
