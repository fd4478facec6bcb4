// Runs the built buzzerhost program: its command line, its output lines, its
// log lines and its shutdown on signals.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <filesystem>

#include "app/common/document/document.h"
#include "testing/buzzer_host.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::BuzzerHost;
using quorvi::testing::DeviceConfigText;
using quorvi::testing::Program;

// The program with args as they are (no "--module=..." added).
std::vector<std::string> hostCommand(const std::vector<std::string>& args) {
  return quorvi::testing::ProjectProgram(BUZZERHOST_PROGRAM, args);
}

// Reads the program's output to its end and waits for its exit; the exit
// status, 128 + the signal, or -1 when it did not end in time.
int runToEnd(Program& host) {
  EXPECT_TRUE(host.started());
  return host.finish(std::chrono::seconds(40));
}

class BuzzerHostProgramTest : public ::testing::Test {
 protected:
  std::string config() { return dir.Write("hall.json", DeviceConfigText("hall")); }

  quorvi::testing::TempDir dir;
};

TEST_F(BuzzerHostProgramTest, HelpDocumentsTheOutput) {
  Program host(hostCommand({"--help"}));
  EXPECT_EQ(0, runToEnd(host));
  EXPECT_NE(std::string::npos, host.out().find("usage: buzzerhost")) << host.out();
  EXPECT_NE(std::string::npos, host.out().find("one JSON line")) << host.out();
  for (const char* text : {"  3  bounded run: a device never answered", "answered (true when",
                           "switches mute off", "  --no-error-reports", "  --config-dir=DIR",
                           "SIGHUP reloads", "0  a clean run: a service run told to stop"}) {
    EXPECT_NE(std::string::npos, host.out().find(text)) << text;
  }
}

TEST_F(BuzzerHostProgramTest, BadArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "a.json"},
      {"--polls=many", "a.json"},
      {"--request=reset", "a.json"},
      {"--simulate=loud", "a.json"},
      {"--polls=2", "--request=3:status", "a.json"},
      {"--polls"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    Program host(hostCommand(args));
    EXPECT_EQ(2, runToEnd(host));
    EXPECT_NE(std::string::npos, host.err().find("buzzerhost: ")) << host.err();
    EXPECT_EQ("", host.out());
  }
}

TEST_F(BuzzerHostProgramTest, EveryOutputLineIsOneJsonObject) {
  BuzzerHost host({"--simulate", "--interval=0", "--polls=2", "--trace", "--request=status",
                   "--request=1:set=1,0", config()});
  ASSERT_EQ(0, runToEnd(host)) << host.err();
  const std::vector<std::string> lines = host.outLines();
  ASSERT_GT(lines.size(), 10u) << host.out();
  for (const std::string& line : lines) {
    quorvi::BSONBuilder parsed;
    EXPECT_TRUE(parsed.fromJSON(line.c_str()).ok()) << line;
  }
}

TEST_F(BuzzerHostProgramTest, DeviceLogLinesAtVerbosityThree) {
  const std::vector<std::string> expected = {
      "BuzzerDevice::Connect()",
      "Buzzer Device Connect OK",
      "getBuzzerState: 00000000",
      "Buzzer Device GPIOState:00000101",
      "isBuzzerDataReportChanged",
      "isBuzzerDataReportChanged returned true",
      "Buzzer Device GPIO Write: 01101010",
  };
  const std::string replacement = config();
  for (const char* verbosity : {"-v=3", "-v=2"}) {
    SCOPED_TRACE(verbosity);
    BuzzerHost host({"--simulate=state=5", "--interval=0", "--polls=1", verbosity,
                     "--request=1:replace=" + replacement, config()});
    ASSERT_EQ(0, runToEnd(host)) << host.err();
    for (const std::string& line : expected) {
      const bool logged = ("\n" + host.err()).find("\n" + line + "\n") != std::string::npos;
      EXPECT_EQ(verbosity == std::string("-v=3"), logged) << line << "\n" << host.err();
    }
  }
}

// A configuration the device refuses: the host says why the file did not
// load, beside the device's own status.
TEST_F(BuzzerHostProgramTest, ConfigurationErrorsSayWhy) {
  const struct {
    std::string file;
    const char* why;
  } cases[] = {
      {dir.File("missing.json"), ": No such file or directory)"},
      {dir.Write("broken.json", "{\"timeout\": 300,, \"name\": 1}"), "position "},
      {dir.Write("short.json", "{\"timeout\": 300}"), "Config timeout|comstr|name|id\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BuzzerHost host({"--polls=1", c.file});
    EXPECT_EQ(1, runToEnd(host));
    EXPECT_NE(std::string::npos, host.err().find("buzzerhost: no device from " + c.file + ": "))
        << host.err();
    EXPECT_NE(std::string::npos, host.err().find(c.why)) << host.err();
  }
}

// A port that does not open: the serial layer's report says why, unless
// turned off, and the host names a lock held by another process. It stops
// nothing: the bounded run spends its poll on the attempt and ends without
// an answer (3).
TEST_F(BuzzerHostProgramTest, PortErrorsSayWhy) {
  const std::string missing =
      dir.Write("missing.json", DeviceConfigText("hall", "1", 50, "/dev/ttyNOPE9:9600,N,8,1"));
  {
    BuzzerHost host({"--polls=1", missing});
    EXPECT_EQ(3, runToEnd(host));
    EXPECT_NE(std::string::npos,
              host.err().find("/dev/ttyNOPE9: open: No such file or directory\n"))
        << host.err();
    EXPECT_NE(std::string::npos, host.err().find("Failed: XPLOpen: /dev/ttyNOPE9:9600,N,8,1"));
  }
  {
    BuzzerHost host({"--no-error-reports", "--polls=1", missing});
    EXPECT_EQ(3, runToEnd(host));
    EXPECT_EQ(std::string::npos, host.err().find(": open: ")) << host.err();
  }
  {
    const std::string file = dir.Write("plain-file", "x");
    const std::string notTerminal =
        dir.Write("file.json", "{\"timeout\": 50, \"comstr\": \"" + file +
                                   ":9600,N,8,1\", \"name\": \"hall\", \"id\": 1}");
    BuzzerHost host({"--no-error-reports", "--polls=1", notTerminal});
    EXPECT_EQ(3, runToEnd(host));
    EXPECT_NE(std::string::npos, host.out().find("\"reason\":\"Failed: XPLOpen: " + file +
                                                 ":9600,N,8,1 (" + file + " is not a terminal)\""))
        << host.out();
  }
  // A terminal this test holds locked.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  const std::string pts = ptsname(master);
  const int slave = open(pts.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(0, flock(slave, LOCK_EX | LOCK_NB));
  const std::string locked =
      dir.Write("locked.json", DeviceConfigText("hall", "1", 50, pts + ":9600,N,8,1"));
  {
    BuzzerHost host({"--polls=1", locked});
    EXPECT_EQ(3, runToEnd(host));
    EXPECT_NE(std::string::npos, host.err().find(pts + ": lock: ")) << host.err();
    EXPECT_NE(std::string::npos, host.err().find(pts + " is locked by another process"))
        << host.err();
  }
  close(slave);
  close(master);
}

// A unit that never answers: the polls say so, a summary line per device
// ends the run, and the exit status is 3.
TEST_F(BuzzerHostProgramTest, SilentUnitIsNotHealthy) {
  const std::string quick = dir.Write("quick.json", DeviceConfigText("hall", "1", 30));
  BuzzerHost host({"--simulate=silent", "--interval=0", "--polls=3", quick});
  EXPECT_EQ(3, runToEnd(host)) << host.err();
  EXPECT_NE(std::string::npos,
            host.out().find("{\"event\":\"connect\",\"device\":\"hall\",\"status\":\"OK\","
                            "\"state\":\"kNotResponding\"}"))
      << host.out();
  for (const char* poll : {
           "\"poll\":1,\"status\":\"OK\",\"document\":null,\"answered\":false,"
           "\"reason\":\"no answer within the 30 ms time-out (1 in a row)\",",
           "\"poll\":3,\"status\":\"Failed: Buzzer Device get BuzzerState\",\"document\":null,"
           "\"answered\":false,\"reason\":\"no answer within the 30 ms time-out (3 in a row)\",",
       }) {
    EXPECT_NE(std::string::npos, host.out().find(poll)) << poll << "\n" << host.out();
  }
  EXPECT_NE(std::string::npos,
            host.err().find("buzzerhost: hall: 3 polls, 0 answered, 3 failed, last state "
                            "kNotResponding, shown as not responding (no answer within the 30 ms "
                            "time-out)\n"))
      << host.err();

  // A unit that answers: the same run ends 0 with every poll answered.
  BuzzerHost healthy({"--simulate", "--interval=0", "--polls=2", quick});
  EXPECT_EQ(0, runToEnd(healthy)) << healthy.err();
  EXPECT_NE(std::string::npos, healthy.out().find("\"answered\":true,\"reason\":null,"));
  EXPECT_NE(std::string::npos,
            healthy.err().find("buzzerhost: hall: 2 polls, 2 answered, 0 failed, last state "
                               "kConnected, shown as connected\n"))
      << healthy.err();
}

// A service run: SIGHUP reloads the configuration files (here a new one in
// the folder) and the run goes on; SIGTERM and SIGINT end it cleanly with 0.
TEST_F(BuzzerHostProgramTest, SignalsReloadOrShutDownCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string folder = dir.path() + "/conf" + std::to_string(sig);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    BuzzerHost host({"--simulate", "--interval=20", "--config-dir=" + folder, config()});
    ASSERT_TRUE(host.waitOut("\"event\":\"poll\"", std::chrono::seconds(10))) << host.err();
    dir.Write("conf" + std::to_string(sig) + "/cellar.json", DeviceConfigText("cellar", "2"));
    host.signal(SIGHUP);
    ASSERT_TRUE(host.waitOut("\"event\":\"reloaded\",\"added\":1,", std::chrono::seconds(10)))
        << host.out() << host.err();
    ASSERT_TRUE(host.waitOut("\"device\":\"cellar\",\"poll\":1,", std::chrono::seconds(10)))
        << host.out();
    host.signal(sig);
    EXPECT_EQ(0, runToEnd(host)) << host.err();
    const std::vector<std::string> lines = host.outLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(0u, lines[lines.size() - 2].find("{\"event\":\"disconnect\"")) << host.out();
    EXPECT_EQ(0u, lines.back().find("{\"event\":\"release\"")) << host.out();
  }
}

TEST_F(BuzzerHostProgramTest, ClosedOutputEndsTheRunLikeAStopSignal) {
  // The host's scratch directory goes in a directory of the test's own, so
  // that its removal shows.
  const std::string scratch = dir.path() + "/scratch";
  ASSERT_TRUE(std::filesystem::create_directory(scratch));
  const char* oldTmpdir = getenv("TMPDIR");
  const std::string saved = oldTmpdir != nullptr ? oldTmpdir : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  BuzzerHost host({"--simulate", "--interval=20", config()});
  if (oldTmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(host.waitOut("\"event\":\"poll\"", std::chrono::seconds(10))) << host.err();
  EXPECT_FALSE(std::filesystem::is_empty(scratch));
  host.closeOut();
  EXPECT_EQ(0, runToEnd(host)) << host.err();
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

TEST_F(BuzzerHostProgramTest, ScriptedUnitsPlayScenariosAndStopOnErrors) {
  // A scenario end to end: the unit hangs, the device gives it up, the unit
  // comes back and the device takes it again.
  BuzzerHost host({"--interval=0", "--polls=9",
                   "--simulate=script:" QUORVI_SCENARIO_DIR "/hang-and-return.q,before=3,hang=4",
                   config()});
  ASSERT_EQ(0, runToEnd(host)) << host.err();
  // The notes are printed between polls, so only their order among
  // themselves is fixed.
  std::vector<std::string> states;
  std::vector<std::string> notes;
  for (const std::string& line : host.outLines()) {
    for (const char* name : {"kNotResponding", "kConnected"}) {
      if (line.find("\"name\":\"" + std::string(name) + "\"") != std::string::npos) {
        states.push_back(name);
      }
    }
    for (const char* text : {"hanging", "back"}) {
      if (line.find("\"text\":\"" + std::string(text) + "\"") != std::string::npos) {
        notes.push_back(text);
      }
    }
  }
  EXPECT_EQ((std::vector<std::string>{"kConnected", "kNotResponding", "kConnected"}), states)
      << host.out();
  EXPECT_EQ((std::vector<std::string>{"hanging", "back"}), notes) << host.out();

  // A script error ends the run (which would go on for ever) with the
  // interpreter's report.
  const std::string bad = dir.Write("bad.q",
                                    "FUNCTION VOID main(VOID)\n  WAITQUERY(5000);\n"
                                    "  ANSWER(256);\nENDFUNCTION;\n");
  BuzzerHost failing({"--interval=0", "--simulate=script:" + bad, config()});
  EXPECT_EQ(4, runToEnd(failing)) << failing.err();
  EXPECT_NE(std::string::npos, failing.err().find("  ANSWER(256);\n** error in host function ** "
                                                  "in line 3\n(ANSWER: 256 is not a byte"))
      << failing.err();
  ASSERT_FALSE(failing.outLines().empty());
  EXPECT_EQ(0u, failing.outLines().back().find("{\"event\":\"release\"")) << failing.out();

  // A program that never waits does not hold up the shutdown.
  const std::string busy = dir.Write(
      "busy.q", "FUNCTION VOID main(VOID)\n  INT i;\n  REPEAT i++; UNTIL (1);\nENDFUNCTION;\n");
  BuzzerHost spinning({"--interval=20", "--simulate=script:" + busy, config()});
  ASSERT_TRUE(spinning.waitOut("\"event\":\"poll\"", std::chrono::seconds(10))) << spinning.err();
  spinning.signal(SIGINT);
  // A service run told to stop ends cleanly (0), although its unit never answered.
  EXPECT_EQ(0, runToEnd(spinning)) << spinning.err();
  ASSERT_FALSE(spinning.outLines().empty());
  EXPECT_EQ(0u, spinning.outLines().back().find("{\"event\":\"release\"")) << spinning.out();
}

#ifdef QUORVI_BUZZERHOST_HTTP
// One account of health: on a line that loses every third answer, the poll
// lines, the page, /api/devices, /metrics and the closing summary give the
// same figures.
TEST_F(BuzzerHostProgramTest, EveryViewCountsTheSamePolls) {
  BuzzerHost host({"--interval=0", "--polls=9", "--http=0", "--linger",
                   "--simulate=script:" QUORVI_SCENARIO_DIR "/flaky.q", config()});
  ASSERT_TRUE(host.waitOut("\"poll\":9,", std::chrono::seconds(30))) << host.err();
  const uint16_t port = host.httpPort();
  ASSERT_NE(0, port) << host.out();

  int32_t answered = 0;
  for (const std::string& line : host.outLines()) {
    if (line.find("{\"event\":\"poll\"") == 0 &&
        line.find("\"answered\":true") != std::string::npos) {
      ++answered;
    }
  }
  EXPECT_EQ(6, answered);
  const quorvi::testing::HttpReply devices = quorvi::testing::HttpGet(port, "/api/devices");
  quorvi::BSONBuilder parsed;
  ASSERT_TRUE(parsed.fromJSON(devices.body.c_str()).ok()) << devices.body;
  const quorvi::BSONObject doc = parsed.toObject(false);
  EXPECT_EQ(9, doc.getNumber("devices.0.polls", -1));
  EXPECT_EQ(answered, doc.getNumber("devices.0.answered", -1));
  EXPECT_EQ(9 - answered, doc.getNumber("devices.0.failures", -1));
  // The value of the one series of a metric, whatever its labels.
  const std::string metrics = quorvi::testing::HttpGet(port, "/metrics").body;
  auto metric = [&](const std::string& name) {
    const size_t line = metrics.find("\n" + name + "{");
    if (line == std::string::npos) return std::string("missing");
    const size_t end = metrics.find('\n', line + 1);
    const std::string text = metrics.substr(line + 1, end - line - 1);
    return text.substr(text.rfind(' ') + 1);
  };
  EXPECT_EQ("9", metric("buzzerhost_polls_total")) << metrics;
  EXPECT_EQ(std::to_string(answered), metric("buzzerhost_answered_polls_total"));
  EXPECT_EQ(std::to_string(9 - answered), metric("buzzerhost_poll_failures_total"));
  const std::string page = quorvi::testing::HttpGet(port, "/").body;
  for (const std::string& part :
       {std::string("<span class=\"polls\">9</span>"),
        "<span class=\"answered\">" + std::to_string(answered) + "</span>",
        "<span class=\"failures\">" + std::to_string(9 - answered) + "</span>"}) {
    EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
  }
  host.signal(SIGTERM);
  EXPECT_EQ(0, runToEnd(host)) << host.err();
  EXPECT_NE(std::string::npos,
            host.err().find("buzzerhost: hall: 9 polls, " + std::to_string(answered) +
                            " answered, " + std::to_string(9 - answered) + " failed, "))
      << host.err();
}
#endif

// A bounded run's exit status counts the polls: a unit that answers the
// connect probe and then nothing is a unit that never answered (3).
TEST_F(BuzzerHostProgramTest, OnlyAnsweredPollsCountAsAnswers) {
  const std::string probeOnly =
      dir.Write("probe-only.q",
                "FUNCTION VOID main(VOID)\n  IF (WAITQUERY(5000))\n    ANSWER();\n  ENDIF;\n"
                "  REPEAT\n    WAITQUERY(1000);\n  UNTIL (1);\nENDFUNCTION;\n");
  const std::string quick = dir.Write("quick.json", DeviceConfigText("hall", "1", 30));
  BuzzerHost host({"--interval=0", "--polls=2", "--simulate=script:" + probeOnly, quick});
  EXPECT_EQ(3, runToEnd(host)) << host.err();
  EXPECT_NE(std::string::npos, host.out().find("\"state\":\"kConnected\"")) << host.out();
  EXPECT_NE(std::string::npos, host.err().find("hall: 2 polls, 0 answered, 2 failed"))
      << host.err();
  EXPECT_NE(std::string::npos, host.err().find("buzzerhost: hall never answered")) << host.err();
}

}  // namespace
