// The built buzzerhost program started from a test with the buzzer module
// (the test target defines BUZZERHOST_PROGRAM and BUZZER_MODULE_PATH), its
// event lines parsed as they come.
#ifndef QUORVI_TESTING_BUZZER_HOST_H_
#define QUORVI_TESTING_BUZZER_HOST_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonobject.h"
#include "testing/device_config.h"
#include "testing/program.h"

namespace quorvi {
namespace testing {

class BuzzerHost : public Program {
 public:
  // The host with "--module=..." before args.
  explicit BuzzerHost(const std::vector<std::string>& args) : Program(Command(args)) {}

  // The command words of the host with "--module=..." before args.
  static std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"--module=" BUZZER_MODULE_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return ProjectProgram(BUZZERHOST_PROGRAM, words);
  }

  // The complete output lines so far, parsed; a line that is no JSON
  // object fails the test.
  std::vector<BSONObject> lines() const {
    std::vector<std::string> bad;
    std::vector<BSONObject> docs = Parse(out(), &bad);
    for (const std::string& line : bad) ADD_FAILURE() << "not a JSON object: " << line;
    return docs;
  }

  // Waits until some line satisfies test; false when the time ran out.
  template <typename Test>
  bool waitLine(Test test, std::chrono::milliseconds limit) const {
    return waitOut(
        [&test](const std::string& out) {
          const std::vector<BSONObject> docs = Parse(out);
          return std::any_of(docs.begin(), docs.end(), test);
        },
        limit);
  }

  // The next line after those taken before, parsed; false when the time
  // runs out first or the output ends.
  bool nextLine(std::chrono::steady_clock::time_point deadline, BSONObject* pLine) {
    for (;;) {
      const std::string text = out();
      const size_t end = text.find('\n', taken_);
      if (end != std::string::npos) {
        const std::string line = text.substr(taken_, end - taken_);
        taken_ = end + 1;
        BSONBuilder b;
        if (!b.fromJSON(line.c_str()).ok()) continue;
        *pLine = b.toObject(true);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const size_t seen = text.size();
      if (left.count() <= 0 ||
          !waitOut([seen](const std::string& out) { return out.size() > seen; }, left)) {
        return false;
      }
    }
  }

  // The port of the status pages (the "http" line), 0 when they did not
  // start in time.
  uint16_t httpPort(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    uint16_t port = 0;
    waitLine(
        [&port](const BSONObject& line) {
          if (line.getString("event", std::string()) != "http") return false;
          port = static_cast<uint16_t>(line.getInt32("port", 0));
          return true;
        },
        limit);
    return port;
  }

  // Waits until each of the devices has had at least n polls.
  bool waitPolls(int32_t n, size_t devices, std::chrono::milliseconds limit) const {
    return waitOut(
        [n, devices](const std::string& out) {
          std::map<std::string, int32_t> seen;
          for (const BSONObject& line : Parse(out)) {
            if (line.getString("event", std::string()) != "poll") continue;
            int32_t& polls = seen[line.getString("device", std::string())];
            polls = std::max(polls, line.getInt32("poll", 0));
          }
          return seen.size() >= devices &&
                 std::all_of(
                     seen.begin(), seen.end(),
                     [n](const std::pair<const std::string, int32_t>& p) { return p.second >= n; });
        },
        limit);
  }

 private:
  // The complete lines of out that are JSON objects; the others into
  // *pBad when given.
  static std::vector<BSONObject> Parse(const std::string& out,
                                       std::vector<std::string>* pBad = nullptr) {
    std::vector<BSONObject> docs;
    for (const std::string& line : SplitLines(out, false)) {
      BSONBuilder b;
      if (b.fromJSON(line.c_str()).ok()) {
        docs.push_back(b.toObject(true));
      } else if (pBad != nullptr) {
        pBad->push_back(line);
      }
    }
    return docs;
  }

  size_t taken_ = 0;  // bytes of the output nextLine has taken
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_BUZZER_HOST_H_
