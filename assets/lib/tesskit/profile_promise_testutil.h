// Test support: checks the promise of profile writes. A write that answers 1
// must read back the same after the profile is closed (written back) and
// opened again, and must leave every other key as it was; a write that
// answers 0 must change nothing. Used by the profile tests and the profile
// fuzz target.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_PROFILE_PROMISE_TESTUTIL_H_
#define QUORVI_ASSETS_LIB_TESSKIT_PROFILE_PROMISE_TESTUTIL_H_

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"

namespace quorvi {
namespace testing {

// The bytes of a file written with the scramble key: each line (up to and
// without its line feed) followed by CR LF; a last piece without line feed
// is written without line end.
inline std::string ScrambledBytes(const std::string& text) {
  unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
  XCfgGetScrambleKey(key);
  std::string out;
  size_t pos = 0;
  for (char c : text) {
    if (c == '\n') {
      for (char e : {'\r', '\n'}) out.push_back(static_cast<char>(e ^ key[pos++ % sizeof key]));
      pos = 0;
    } else {
      out.push_back(static_cast<char>(c ^ key[pos++ % sizeof key]));
    }
  }
  return out;
}

// The bytes of one scrambled line holding text as it is (line feeds
// included), followed by CR LF.
inline std::string ScrambledLine(const std::string& text) {
  unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
  XCfgGetScrambleKey(key);
  const std::string line = text + "\r\n";
  std::string out;
  for (size_t i = 0; i < line.size(); ++i)
    out.push_back(static_cast<char>(line[i] ^ key[i % sizeof key]));
  return out;
}

// Text with control bytes and NUL written as \xNN, for reports.
inline std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// One profile file opened in one mode, with the topic and key pairs whose
// reads are watched.
class ProfilePromise {
 public:
  ProfilePromise(std::string path, int32_t mode) : path_(std::move(path)), mode_(mode) {}
  ~ProfilePromise() {
    if (profile_.open) _close_profile(&profile_);
  }

  bool Open() { return _open_profile(&profile_, path_.c_str(), mode_) == 1; }
  XCONFIG* profile() { return &profile_; }

  void Watch(const std::string& topic, const std::string& key) { watched_[{topic, key}]; }

  // Writes and checks the promise for this write; an empty result when it
  // held, else what went wrong. *result receives XCfgWrite's answer.
  std::string Write(const std::string& topicBytes, const std::string& keyBytes,
                    const std::string& valueBytes, int* result = nullptr) {
    // The write sees C texts: each ends at its first NUL.
    const std::string topic(topicBytes.c_str()), key(keyBytes.c_str()), value(valueBytes.c_str());
    Watch(topic, key);
    const Reads before = ReadAll();
    const Topics topicsBefore = TopicLines();
    const std::string linesBefore = Lines();
    const int r = XCfgWrite(&profile_, topic.c_str(), key.c_str(), value.c_str());
    if (result != nullptr) *result = r;
    const Reads after = ReadAll();
    const Topics topicsAfter = TopicLines();
    const std::string what = Describe(topic, key, value);
    if (r != 1) {
      if (Lines() != linesBefore) return what + ": refused but the lines changed";
      return std::string();
    }
    // Reads that this write may move: the same key (or, for a deleted topic,
    // any key) in a topic name that finds the written topic's line, or that
    // names the same topic by the lookup rule (blanks, brackets and case do
    // not count), whose lookup a new topic line may take over.
    const bool topicDeleted = key.empty() && value.empty();
    for (const auto& [pair, read] : after) {
      if (read == before.at(pair)) continue;
      const std::string& t = pair.first;
      const bool sameTopic =
          (topicsBefore.at(topic) != nullptr && topicsBefore.at(t) == topicsBefore.at(topic)) ||
          (topicsAfter.at(topic) != nullptr && topicsAfter.at(t) == topicsAfter.at(topic));
      if (sameTopic && (topicDeleted || SameKey(pair.second, key))) continue;
      const bool takenOver =
          TopicKey(t) == TopicKey(topic) && topicsBefore.at(t) != topicsAfter.at(t);
      if (takenOver) continue;
      return what + ": changed the read of [" + t + "] '" + pair.second + "' from " +
             Show(before.at(pair)) + " to " + Show(read) + "\nlines before:\n" + linesBefore +
             "\nlines after:\n" + Lines();
    }
    return std::string();
  }

  // Closes (writing back), opens again and compares every watched read with
  // what it gave before the close; an empty result when all agree.
  std::string Reopen() {
    const Reads before = ReadAll();
    const std::string lines = Lines();
    if (_close_profile(&profile_) != 1) return "the write-back failed";
    if (!Open()) return "the profile does not open again";
    const Reads after = ReadAll();
    for (const auto& [pair, read] : after) {
      if (read == before.at(pair)) continue;
      return "after reopening, [" + pair.first + "] " + pair.second + " reads " + Show(read) +
             " instead of " + Show(before.at(pair)) + "\nlines before:\n" + lines +
             "\nlines after:\n" + Lines() + "\nfile:\n" + Escaped(FileBytes());
    }
    return std::string();
  }

  // Saves the profile with XCfgSaveAs in another mode and opens that file in
  // it: every watched read must give there what it gives here. An empty
  // result when they agree or the save was refused.
  std::string SaveAsAgrees(int32_t mode) {
    const std::string other = path_ + ".as";
    if (XCfgSaveAs(&profile_, other.c_str(), mode) != 1) return std::string();
    ProfilePromise copy(other, mode);
    copy.watched_ = watched_;
    if (!copy.Open()) return "the file saved in mode " + std::to_string(mode) + " does not open";
    const Reads here = ReadAll();
    const Reads there = copy.ReadAll();
    for (const auto& [pair, read] : there) {
      if (read == here.at(pair)) continue;
      return "saved in mode " + std::to_string(mode) + ", [" + pair.first + "] " + pair.second +
             " reads " + Show(read) + " instead of " + Show(here.at(pair)) + "\nlines:\n" +
             Lines() + "\nlines there:\n" + copy.Lines();
    }
    return std::string();
  }

  // The lines held, joined, as the profile holds them.
  std::string Lines() const {
    std::string out;
    for (const XCONFIGLINE* l = profile_.lines; l != nullptr; l = l->next) {
      out += l->txt != nullptr ? Escaped(l->txt) : std::string("<no text>");
      out += '\n';
    }
    return out;
  }

 private:
  using Pair = std::pair<std::string, std::string>;
  using Read = std::pair<bool, std::string>;
  using Reads = std::map<Pair, Read>;

  using Topics = std::map<std::string, const XCONFIGLINE*>;

  Reads ReadAll() {
    Reads reads;
    static char value[XCFG_VALUE_SIZE];
    for (const auto& entry : watched_) {
      const Pair& pair = entry.first;
      const bool found =
          XCfgReadRaw(&profile_, pair.first.c_str(), pair.second.c_str(), value) == 1;
      reads[pair] = {found, found ? std::string(value) : std::string()};
    }
    return reads;
  }

  // The topic line each watched topic name finds now.
  Topics TopicLines() {
    Topics topics;
    for (const auto& entry : watched_) {
      const std::string& t = entry.first.first;
      topics[t] = search_topic(profile_.lines, t.c_str(), profile_.topicIndex, profile_.mode);
    }
    return topics;
  }

  static std::string TopicKey(const std::string& name) {
    char key[XCFG_MAX_LINE];
    getTopicHashKey(key, sizeof key, name.c_str());
    return key;
  }

  bool SameKey(const std::string& a, const std::string& b) const {
    const bool cs = (XCfgModeOptions(mode_) & XCFG_CASE_SENSITIVE) != 0;
    return cs ? a == b : strcasecmp(a.c_str(), b.c_str()) == 0;
  }

  static std::string Show(const Read& read) {
    return read.first ? "'" + Escaped(read.second) + "'" : std::string("nothing");
  }
  std::string Describe(const std::string& t, const std::string& k, const std::string& v) const {
    return "mode " + std::to_string(mode_) + " write [" + Escaped(t) + "] '" + Escaped(k) +
           "' = '" + Escaped(v) + "'";
  }
  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string path_;
  int32_t mode_;
  XCONFIG profile_{};
  std::map<Pair, int> watched_;
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_ASSETS_LIB_TESSKIT_PROFILE_PROMISE_TESTUTIL_H_
