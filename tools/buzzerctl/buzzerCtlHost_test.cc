// The control client against the real buzzerhost program with simulated
// units: what "status" prints is what the host's devices are.
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonobject.h"
#include "testing/emulator.h"
#include "testing/temp_dir.h"
#include "tools/buzzerctl/buzzerCtl.h"

namespace quorvi {
namespace buzzerctl {
namespace {

using Clock = std::chrono::steady_clock;

// The host program, its event lines read from a pipe as they come.
class Host {
 public:
  Host(const std::vector<std::string>& args, const std::string& errPath) {
    std::vector<std::string> words = quorvi::testing::EmulatorWords();
    words.push_back(BUZZERHOST_PROGRAM);
    words.push_back("--module=" BUZZER_MODULE_PATH);
    words.insert(words.end(), args.begin(), args.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err);
    fd_ = out[0];
  }
  ~Host() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  // The next event line, parsed; false at the end of the output or when
  // the time runs out.
  bool nextLine(Clock::time_point deadline, BSONObject* pLine) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        BSONBuilder b;
        if (!b.fromJSON(line.c_str()).ok()) continue;
        *pLine = b.toObject(true);
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      struct pollfd p = {fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

std::string config(const quorvi::testing::TempDir& dir, const std::string& name, int id) {
  return dir.Write(name + ".json",
                   "{\"timeout\": 300, \"comstr\": \"/dev/ttyS1:9600,N,8,1\", "
                   "\"name\": \"" +
                       name + "\", \"id\": " + std::to_string(id) +
                       ", \"highfreq\": 0, \"relais\": 0, \"mute\": 0, \"alarm\": 0}");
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
    host.reset(new Host(args, dir.File("host-stderr.txt")));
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
    ASSERT_NE(0, port) << quorvi::testing::TempDir::Read(dir.File("host-stderr.txt"));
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
  std::unique_ptr<Host> host;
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
