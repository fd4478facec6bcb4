// The control client against the real buzzerhost program with simulated
// units: what "status" prints is what the host's devices are.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

TEST(BuzzerCtlHost, StatusShowsTheHostsDevicesAndSetIsRefusedWithoutControl) {
  quorvi::testing::TempDir dir;
  Host host({"--simulate=state=0x05", "--interval=100", "--http=0", "--name=ctl-bench",
             config(dir, "hall", 3), config(dir, "cellar", 4)},
            dir.File("host-stderr.txt"));
  // The port from the "http" line, then a poll of each device.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  int32_t port = 0;
  std::set<std::string> polled;
  BSONObject line;
  while (polled.size() < 2 && host.nextLine(deadline, &line)) {
    const std::string event = line.getString("event", std::string());
    if (event == "http") port = line.getInt32("port", 0);
    if (event == "poll" && line.getBool("answered", false)) {
      polled.insert(line.getString("device", std::string()));
    }
  }
  ASSERT_NE(0, port) << quorvi::testing::TempDir::Read(dir.File("host-stderr.txt"));
  ASSERT_EQ(2u, polled.size());
  const std::string url = "--url=http://127.0.0.1:" + std::to_string(port);

  std::ostringstream out, err;
  EXPECT_EQ(0, runBuzzerCtl({url, "status"}, out, err)) << err.str();
  // The simulated units answer 0x05: buzzer alarm and mute on.
  EXPECT_EQ(
      "hall\t3\tconnected\thighfreq=off mute=on relay=off alarm=on\n"
      "cellar\t4\tconnected\thighfreq=off mute=on relay=off alarm=on\n",
      out.str());

  // A host started without a control token takes no orders.
  const std::string token = dir.Write("token", "not-the-token\n");
  std::ostringstream setOut, setErr;
  EXPECT_EQ(
      1, runBuzzerCtl({url, "--token-file=" + token, "set", "hall", "relay=on"}, setOut, setErr));
  EXPECT_NE(std::string::npos, setErr.str().find("set hall refused: ")) << setErr.str();
  EXPECT_EQ("", setOut.str());
}

}  // namespace
}  // namespace buzzerctl
}  // namespace quorvi
