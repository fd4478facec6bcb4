// Programs started from a test: one that runs to its end with its streams in
// a file, or one that runs beside the test with its standard output and
// error read as they come by a thread of its own (a full pipe would stall
// it), so that the test waits on what it has written, never on a fixed
// sleep. Project programs run under the emulator in a cross build
// (ProjectProgram).
#ifndef QUORVI_TESTING_PROGRAM_H_
#define QUORVI_TESTING_PROGRAM_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/emulator.h"

namespace quorvi {
namespace testing {

// The command words that run one of the project's programs with args.
inline std::vector<std::string> ProjectProgram(const std::string& program,
                                               const std::vector<std::string>& args) {
  std::vector<std::string> words = EmulatorWords();
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Starts words[0] with standard input from inPath ("" for /dev/null),
// output to outFd and error to errFd; the process id, or -1.
inline pid_t SpawnProgram(std::vector<std::string> words, const std::string& inPath, int outFd,
                          int errFd) {
  if (words.empty()) return -1;
  // Everything the child needs is built before the fork.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const std::string in = inPath.empty() ? "/dev/null" : inPath;
  // Under AddressSanitizer freed memory is held back (256 MB by default)
  // before reuse; a small hold keeps a program's memory figures its own.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan != nullptr ? asan : "") +
                                  (asan != nullptr && *asan ? ":" : "") + "quarantine_size_mb=16";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    const int inFd = open(in.c_str(), O_RDONLY);
    if (inFd < 0) _exit(126);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits at most limit for the process; its exit status, 128 + the signal,
// or -1 when it had to be killed (or is no child of ours). *pExited, when
// given, tells an exit from an end by a signal.
inline int WaitProgram(pid_t pid, std::chrono::milliseconds limit, bool* pExited = nullptr) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  if (pExited != nullptr) *pExited = false;
  for (;;) {
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid && WIFEXITED(raw) && pExited != nullptr) *pExited = true;
    if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The lines of text without their newlines; a last line without one only
// when withUnfinished (output still coming may end in half a line).
inline std::vector<std::string> SplitLines(const std::string& text, bool withUnfinished) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (withUnfinished && at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// A program run to its end: its exit status (-1: killed after the limit)
// and what it wrote on both streams.
struct ProgramResult {
  int status = -1;
  std::string output;
};

inline ProgramResult RunProgram(const std::vector<std::string>& words, const std::string& inPath,
                                const std::string& outputPath, std::chrono::milliseconds limit) {
  ProgramResult result;
  const int fd = open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return result;
  const pid_t pid = SpawnProgram(words, inPath, fd, fd);
  if (pid >= 0) result.status = WaitProgram(pid, limit);
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return result;
}

// A program running beside the test. The destructor stops it if it still
// runs (SIGTERM, then SIGKILL after 30 s).
class Program {
 public:
  explicit Program(const std::vector<std::string>& words, const std::string& inPath = "") {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = SpawnProgram(words, inPath, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    reader_ = std::thread([this, outFd = out[0], errFd = err[0]] { read(outFd, errFd); });
  }
  ~Program() {
    if (pid_ > 0) stop(std::chrono::seconds(30));
    closeOut();
    if (reader_.joinable()) reader_.join();
    if (wake_[1] >= 0) close(wake_[1]);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // Stops reading the standard output and closes its reading end, as a
  // reader such as "head" does when it has read enough.
  void closeOut() {
    std::lock_guard<std::mutex> lock(mu_);
    if (closeOut_ || ended_ || wake_[1] < 0) return;
    closeOut_ = true;
    const char byte = 0;
    (void)::write(wake_[1], &byte, 1);
  }

  std::string out() const {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  std::string err() const {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }
  // The lines of the standard output so far, the last one also when it
  // has no newline.
  std::vector<std::string> outLines() const { return SplitLines(out(), true); }

  // Waits until test(output so far) holds; false when the time ran out or
  // both streams ended without it holding.
  template <typename Test>
  bool waitOut(Test test, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mu_);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (test(out_)) return true;
      if (ended_) return false;
      if (changed_.wait_until(lock, end) == std::cv_status::timeout) return test(out_);
    }
  }
  // Waits until the output holds text; with "" until both streams ended.
  bool waitOut(const std::string& text, std::chrono::milliseconds limit) const {
    if (!text.empty()) {
      return waitOut([&text](const std::string& out) { return out.find(text) != out.npos; }, limit);
    }
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, limit, [this] { return ended_; });
  }
  // A literal is text to wait for, not a test.
  bool waitOut(const char* text, std::chrono::milliseconds limit) const {
    return waitOut(std::string(text), limit);
  }

  // Waits at most limit for the exit (then kills it); the exit status,
  // 128 + the signal, or -1 when it had to be killed.
  int wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    if (status_ == kRunning) status_ = WaitProgram(pid_, limit, &exited_);
    return status_;
  }
  // Whether it ended by exiting (not by a signal); false while it runs.
  bool exited() const { return exited_; }
  // Waits for both streams to end and then for the exit, in all at most
  // limit (then kills it); as wait.
  int finish(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    waitOut("", limit);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return wait(std::max(limit - spent, std::chrono::milliseconds(0)));
  }
  // SIGTERM, then wait.
  int stop(std::chrono::milliseconds limit) {
    if (status_ == kRunning) signal(SIGTERM);
    return wait(limit);
  }

 private:
  static constexpr int kRunning = -2;

  // The reader thread: both streams until each ends (standard output also
  // when closeOut asks).
  void read(int outFd, int errFd) {
    int fds[2] = {outFd, errFd};
    std::string* texts[2] = {&out_, &err_};
    while (fds[0] >= 0 || fds[1] >= 0) {
      pollfd p[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) break;
      if ((p[2].revents & POLLIN) != 0) {
        char byte;
        (void)::read(wake_[0], &byte, 1);
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (closeOut_ && fds[0] >= 0) {
        close(fds[0]);
        fds[0] = -1;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
        if (n > 0) {
          texts[i]->append(buffer, static_cast<size_t>(n));
        } else {
          close(fds[i]);
          fds[i] = -1;
        }
      }
      changed_.notify_all();
    }
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
    // Under the lock, so that closeOut never writes to a pipe without a
    // reader.
    std::lock_guard<std::mutex> lock(mu_);
    ended_ = true;
    close(wake_[0]);
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int status_ = kRunning;
  bool exited_ = false;
  int wake_[2] = {-1, -1};  // closeOut wakes the reader through this pipe
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool closeOut_ = false;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_PROGRAM_H_
