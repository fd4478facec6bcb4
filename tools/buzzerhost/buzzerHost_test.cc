/*
 * Runs the host in process, mostly against simulated alarm units and otherwise with set-ups that
 * must fail, and checks exit status, JSON lines and complaints. A test gets its settings from the
 * real option parser, hands them to run(), which captures both streams in the fixture, and then
 * asks events() for the order of the lines and printed() for their content. Those helpers see the
 * latest run only. The last test drives its own two units and parses its options directly, because
 * it needs two configuration files.
 */
#include "tools/buzzerhost/buzzerHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/device/buzzer/simulator/alarmUnit.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace buzzerhost {
namespace {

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

  // A non-zero stop stands for a signal that arrived before the run began. Both streams are
  // emptied first, so a test may call this several times without seeing older output.
  int run(const HostOptions& o, std::sig_atomic_t stop = 0) {
    out.str("");
    err.str("");
    stopFlag = stop;
    return runHost(o, out, err, &stopFlag);
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    // Reads from a copy of the captured text, so the checks can call this again and again.
    std::istringstream in(out.str());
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
  std::ostringstream out;
  std::ostringstream err;
  volatile std::sig_atomic_t stopFlag = 0;
};

using Names = std::vector<std::string>;

// A request without a number belongs to poll 0 and so comes before the first poll line, while
// "1:set" follows the first. Three polls give only two reports: one for the first data and one
// after the set request, because a report needs outputs that moved.
TEST_F(BuzzerHostTest, SimulatedRunPollsSwitchesAndShutsDown) {
  const HostOptions o = options(kConfig, {"--simulate", "--interval=0", "--polls=3",
                                          "--request=version", "--request=1:set=1,1"});
  ASSERT_EQ(kExitOk, run(o)) << err.str();
  EXPECT_EQ((Names{"module", "create", "state", "state", "connect", "request", "report", "poll",
                   "request", "report", "poll", "poll", "state", "disconnect", "release"}),
            events())
      << out.str();
  EXPECT_TRUE(printed({"\"state\":4,\"name\":\"kConnected\""}));
  EXPECT_TRUE(printed(
      {"\"request\":\"version\",\"status\":\"OK\",\"result\":{ \"version\" : \"0.00.1\" }"}));
  EXPECT_TRUE(printed(
      {"\"event\":\"report\",\"device\":\"hall\"", "\"RELAIS\" : 0, \"BUZZER_ALARM\" : 0"}));
  EXPECT_TRUE(printed(
      {"\"event\":\"report\",\"device\":\"hall\"", "\"RELAIS\" : 1, \"BUZZER_ALARM\" : 1"}));
  EXPECT_TRUE(printed({"\"what\":\"ups\""}));
}

// All three requests belong to poll 0 and are sent before the single poll. The replacement stands
// first, so the "config" request already has to return the new name.
TEST_F(BuzzerHostTest, ReplaceAndTraceRequests) {
  const std::string replacement = dir.Write(
      "new.json",
      "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", \"name\": \"new\", \"id\": 2,"
      " \"highfreq\": 1, \"relais\": 1, \"mute\": 0, \"alarm\": 0}");
  const HostOptions o = options(
      kConfig, {"--simulate", "--interval=0", "--polls=1", "--trace",
                "--request=replace=" + replacement, "--request=config", "--request=status"});
  ASSERT_EQ(kExitOk, run(o)) << err.str();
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

// A poll without an answer still has status "OK". Silence shows in the null document, in
// "answered" and in the exit status, and poll 2 proves that the first miss did not end the run.
TEST_F(BuzzerHostTest, SilentUnitKeepsTheHostRunning) {
  const HostOptions o = options(kConfig, {"--simulate=silent", "--interval=0", "--polls=2"});
  // The run goes on to its end; its status says the unit never answered.
  ASSERT_EQ(kExitSilentDevice, run(o)) << err.str();
  EXPECT_TRUE(printed({"\"state\":2,\"name\":\"kNotResponding\""}));
  EXPECT_TRUE(
      printed({"\"event\":\"poll\",\"device\":\"hall\",\"poll\":2,\"status\":\"OK\","
               "\"document\":null,\"answered\":false"}));
  EXPECT_NE(std::string::npos, err.str().find("buzzerhost: hall never answered\n")) << err.str();
}

// The cases differ in how far the run gets, which the event lists show. They share one fixture,
// and SCOPED_TRACE names the case in a failure message.
TEST_F(BuzzerHostTest, SetUpFailures) {
  {
    SCOPED_TRACE("incomplete configuration");
    // The name and id are absent, so the run ends at "create", with nothing to connect or release.
    const HostOptions o =
        options("{\"timeout\": 1, \"comstr\": \"x:9600,N,8,1\"}", {"--simulate", "--polls=1"});
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_TRUE(printed({"\"status\":\"Invalid argument: Config timeout|comstr|name|id\""}));
    EXPECT_EQ((Names{"module", "create"}), events());
    EXPECT_NE(std::string::npos,
              err.str().find("no device from " + dir.File("hall.json") +
                             ": Invalid argument: Config timeout|comstr|name|id\n"))
        << err.str();
  }
  {
    SCOPED_TRACE("missing configuration file");
    HostOptions o = options(kConfig, {"--polls=1"});
    // The path is swapped after parsing because options() writes the file it names. The parser
    // does not look for the file, so its absence shows up only in the run.
    o.configs = {dir.File("none.json")};
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_NE(std::string::npos,
              err.str().find("no device from " + dir.File("none.json") +
                             ": Invalid argument: invalid BSON arguments (cannot read " +
                             dir.File("none.json") + ": No such file"))
        << err.str();
  }
  {
    SCOPED_TRACE("wrong comstr");
    // Without --simulate the port itself is opened. Creation succeeds and connecting fails, and
    // the device is still disconnected and released.
    const HostOptions o = options(
        "{\"timeout\": 1, \"comstr\": \"/nonexistent/tty:9600,N,8,1\", \"name\": 1, \"id\": 1}",
        {"--polls=1"});
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_TRUE(printed({"\"status\":\"Failed: XPLOpen: /nonexistent/tty:9600,N,8,1\""}));
    EXPECT_EQ((Names{"module", "create", "connect", "disconnect", "release"}), events());
    EXPECT_NE(std::string::npos,
              err.str().find("cannot connect Buzzer: Failed: XPLOpen: /nonexistent/tty:9600,N,8,1"))
        << err.str();
  }
  {
    SCOPED_TRACE("no module");
    HostOptions o = options(kConfig, {"--module=" + dir.File("none.so")});
    EXPECT_EQ(kExitSetUpFailed, run(o));
    EXPECT_NE(std::string::npos, err.str().find("cannot load module")) << err.str();
    EXPECT_TRUE(events().empty());
  }
  {
    SCOPED_TRACE("bad simulation settings");
    // The parser stores simulation settings as plain text, so "loud" passes options() and is
    // refused by the run.
    EXPECT_EQ(kExitUsage, run(options(kConfig, {"--simulate=loud"})));
    EXPECT_NE(std::string::npos, err.str().find("loud"));
  }
}

TEST_F(BuzzerHostTest, StopRequestEndsTheRunCleanly) {
  // The flag is already set when the run starts: the device is still connected, but no poll line
  // appears before the shutdown.
  const HostOptions o = options(kConfig, {"--simulate"});  // would poll forever
  ASSERT_EQ(kExitOk, run(o, 1));
  EXPECT_EQ(
      (Names{"module", "create", "state", "state", "connect", "state", "disconnect", "release"}),
      events())
      << out.str();
}

TEST_F(BuzzerHostTest, SilentUnitHoldsUpOnlyItsOwnDevice) {
  // "slow" answers its probe and then keeps its first poll waiting (a long
  // time-out) until "quick" has been polled five times and sent the status
  // request that follows its fifth poll. Polled in turn, "slow" would come
  // first and wait for its time-out.
  buzzer::AlarmUnit slow;
  buzzer::AlarmUnit quick;
  // Falls silent after the first answer, the one to the probe, so the first poll is left waiting.
  slow.setObserver([&](uint8_t, int answer) {
    if (answer >= 0) slow.setSilent(true);
  });
  auto configFor = [&](const char* name, const buzzer::AlarmUnit& unit, int timeout) {
    return dir.Write(std::string(name) + ".json", "{\"timeout\": " + std::to_string(timeout) +
                                                      ", \"comstr\": \"" + unit.comstr() +
                                                      "\", \"name\": \"" + name + "\", \"id\": 1}");
  };
  // "slow" is listed first on purpose, so that polling in turn would fail the order check below.
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--interval=0", "--polls=5", "--request=5:status",
                                configFor("slow", slow, 10000), configFor("quick", quick, 1000)},
                               &o, &error))
      << error;
  // runHost() blocks the test's own thread, so another one has to release "slow" in the meantime.
  std::thread release([&] {
    // Probe, five queries, the status query.
    if (quick.waitReceived(7, std::chrono::seconds(60))) {
      // The observer goes first, or the next answer would silence the unit again.
      slow.setObserver(nullptr);
      slow.setSilent(false);
      // The waiting query arrived during the silence, so its answer is sent by hand. The length is
      // given because a "\0" literal would make an empty string.
      slow.babble(std::string(1, '\0'));  // the answer to the waiting query
    }
  });
  const int status = run(o);
  // Joined before the ASSERT, which may leave the function: destroying a thread that is still
  // joinable ends the program.
  release.join();
  ASSERT_EQ(kExitOk, status) << err.str();
  // Every poll line of "quick" comes before the first one of "slow".
  std::vector<std::string> polls;
  for (const std::string& line : lines()) {
    if (line.find("\"event\":\"poll\"") == std::string::npos) continue;
    polls.push_back(line.find("\"device\":\"quick\"") != std::string::npos ? "quick" : "slow");
  }
  EXPECT_EQ(
      (Names{"quick", "quick", "quick", "quick", "quick", "slow", "slow", "slow", "slow", "slow"}),
      polls)
      << out.str();
  // A document in the first poll of "slow" shows that its wait ended with the byte sent by hand
  // and not with the time-out.
  EXPECT_TRUE(
      printed({"\"event\":\"poll\",\"device\":\"slow\",\"poll\":1,\"status\":\"OK\","
               "\"document\":{"}));
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
