// The control client against the real buzzerhost program with simulated
// units: what "status" prints is what the host's devices are.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonobject.h"
#include "testing/buzzer_host.h"
#include "testing/temp_dir.h"
#include "tools/buzzerctl/buzzerCtl.h"

namespace quorvi {
namespace buzzerctl {
namespace {

using Clock = std::chrono::steady_clock;

std::string config(const quorvi::testing::TempDir& dir, const std::string& name, int id) {
  return dir.Write(name + ".json", quorvi::testing::DeviceConfigText(name, std::to_string(id)));
}

// The host on two simulated units answering 0x05 (buzzer alarm and mute
// on), started with the extra options; url the client's --url option once
// the host serves and each device has answered.
class BuzzerCtlHostTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--simulate=state=0x05", "--interval=100", "--http=0",
                                     "--name=ctl-bench"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(config(dir, "hall", 3));
    args.push_back(config(dir, "cellar", 4));
    host.reset(new quorvi::testing::BuzzerHost(args));
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    int32_t port = 0;
    std::set<std::string> polled;
    BSONObject line;
    while (polled.size() < 2 && host->nextLine(deadline, &line)) {
      const std::string event = line.getString("event", std::string());
      if (event == "http") port = line.getInt32("port", 0);
      if (event == "poll" && line.getBool("answered", false)) {
        polled.insert(line.getString("device", std::string()));
      }
    }
    ASSERT_NE(0, port) << host->err();
    ASSERT_EQ(2u, polled.size());
    url = "--url=http://127.0.0.1:" + std::to_string(port);
  }

  // A token file of the mode the host asks of its own.
  std::string tokenFile(const std::string& name, const std::string& text) {
    const std::string path = dir.Write(name, text);
    chmod(path.c_str(), 0600);
    return path;
  }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  Result ctl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runBuzzerCtl(args, out, err);
    return {status, out.str(), err.str()};
  }

  quorvi::testing::TempDir dir;
  std::unique_ptr<quorvi::testing::BuzzerHost> host;
  std::string url;
};

TEST_F(BuzzerCtlHostTest, StatusShowsTheHostsDevicesAndSetIsRefusedWithoutControl) {
  start({});
  const Result status = ctl({url, "status"});
  EXPECT_EQ(0, status.status) << status.err;
  EXPECT_EQ(
      "hall\t3\tconnected\thighfreq=off mute=on relay=off alarm=on\n"
      "cellar\t4\tconnected\thighfreq=off mute=on relay=off alarm=on\n",
      status.out);

  // A host started without a control token takes no orders.
  const Result set = ctl(
      {url, "--token-file=" + tokenFile("token", "not-the-token\n"), "set", "hall", "relay=on"});
  EXPECT_EQ(1, set.status);
  EXPECT_NE(std::string::npos, set.err.find("set hall refused: 403")) << set.err;
  EXPECT_EQ("", set.out);
}

TEST_F(BuzzerCtlHostTest, SetSwitchesTheUnitWithTheRightTokenOnly) {
  const std::string token = tokenFile("control.token", "0123456789abcdef-control\n");
  start({"--control-token-file=" + token});

  const Result wrong = ctl({url, "--token-file=" + tokenFile("wrong", "guess\n"), "set", "hall",
                            "relay=on", "alarm=off"});
  EXPECT_EQ(1, wrong.status);
  EXPECT_NE(std::string::npos, wrong.err.find("set hall refused: 401")) << wrong.err;
  const Result unknown = ctl({url, "--token-file=" + token, "set", "attic", "relay=on"});
  EXPECT_EQ(1, unknown.status);
  EXPECT_NE(std::string::npos, unknown.err.find("set attic refused: 404")) << unknown.err;

  const Result set = ctl({url, "--token-file=" + token, "set", "hall", "relay=on", "alarm=off"});
  ASSERT_EQ(0, set.status) << set.err;
  BSONBuilder answer;
  ASSERT_TRUE(answer.fromJSON(set.out.c_str()).ok()) << set.out;
  // The unit's new outputs show in the next report the host takes.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  std::string line;
  while (Clock::now() < deadline) {
    const Result status = ctl({url, "status"});
    line = status.out.substr(0, status.out.find('\n'));
    if (line.find("relay=on alarm=off") != std::string::npos) break;
    BSONObject event;
    if (!host->nextLine(deadline, &event)) break;  // wait for the host's next line
  }
  EXPECT_EQ(0u, line.find("hall\t3\tconnected\t")) << line;
  EXPECT_NE(std::string::npos, line.find("relay=on alarm=off")) << line;
}

}  // namespace
}  // namespace buzzerctl
}  // namespace quorvi
