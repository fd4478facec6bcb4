// The promise of profile writes, in every mode: an accepted write reads back
// the same after close and reopen and leaves the other keys alone; a refused
// write changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "assets/lib/tesskit/profile_promise_testutil.h"
#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::ProfilePromise;
using quorvi::testing::ScrambledBytes;
using quorvi::testing::ScrambledLine;
using quorvi::testing::TempDir;

// Goes by the option bits of the mode, so the tests need no list of their own of the scrambled
// modes.
bool Scrambled(int32_t mode) { return (XCfgModeOptions(mode) & XCFG_SCRAMBLED) != 0; }

// The starting content reaches the disk without passing through a profile. For a scrambled mode it
// must therefore be scrambled here, or the open would not find the lines written in the tables.
std::string Stored(const std::string& text, int32_t mode) {
  return Scrambled(mode) ? ScrambledBytes(text) : text;
}

// One write, or one watched key, in which case the value is left empty and not used.
struct Write {
  const char* topic;
  const char* key;
  const char* value;
};

// Opens a file holding content, stored as the mode stores it, with the
// topic and key pairs of watched under watch, and hands it to use.
template <typename Use>
void WithProfile(const std::string& content, int32_t mode, const std::vector<Write>& watched,
                 Use use) {
  TempDir dir;
  ProfilePromise p(dir.Write("p.ini", Stored(content, mode)), mode);
  ASSERT_TRUE(p.Open());
  for (const Write& w : watched) p.Watch(w.topic, w.key);
  use(p);
}

// Writes that once answered 1 and did not survive the write-back; each must
// now keep the promise (or be refused without a change).
TEST(WritePromise, WritesThatWereLostAtWriteBack) {
  struct Case {
    const char* name;
    std::vector<int32_t> modes;
    std::string content;
    std::vector<Write> writes;
    std::vector<Write> watched;  // topic and key only
  };
  const Case cases[] = {
      {"a value ending in CR before the next key",
       {2, 4, 10, 14},
       "[A]\nk=1\nj=2\n",
       {{"A", "k", "x\r"}},
       {{"A", "j", ""}}},
      {"a new value ending in CR",
       {2, 4, 12, 14},
       "[A]\nj=2\n",
       {{"A", "n", "x\r"}, {"A", "m", "y"}},
       {{"A", "j", ""}}},
      {"keys without a letter",
       {2, 4},
       "[A]\nj=2\n",
       {{"A", "1", "v"}, {"A", "42", "w"}},
       {{"A", "j", ""}}},
      {"a file ending in a topic line without a line feed",
       {2, 4, 12, 14},
       "[B]\nx=1\n[A",
       {{"A", "k", "v"}, {"B", "y", "2"}},
       {{"B", "x", ""}}},
      {"a '#' in a key where '#' starts a comment",
       {6},
       "[A]\nj = 2\n",
       {{"A", "a#b", "v"}, {"A", "#c", "w"}},
       {{"A", "j", ""}}},
      {"deleting the indexed one of two topics with one topic key",
       {2, 4, 12},
       "[a b]\nk=1\n[ab]\nk=2\n",
       {{"a b", "", ""}},
       {{"a b", "k", ""}, {"ab", "k", ""}}},
      {"a key in the form of a temporary key",
       {2, 4},
       "[A]\nword\n",
       {{"A", "@$tmp_key$@00003", "v"}, {"A", "@$tmp_key$@00000", "other"}},
       {{"A", "j", ""}}},
      {"keys where every line gets a temporary key",
       {8, 10},
       "[A]\nfirst\nsecond\n",
       {{"A", "k", "v"}, {"A", "@$tmp_key$@00000", "k=v"}, {"A", "@$tmp_key$@00000", ""}},
       {{"A", "@$tmp_key$@00001", ""}}},
      // The save writes lines under temporary keys without their keys; the
      // load numbers them again from each topic line and puts a temporary
      // topic before the first content line that has none.
      {"deleting a topic found at a line under a temporary key",
       {2, 4, 8, 10},
       "[a b\n[]1k\n=ab]\nk=2\n",
       {{"a b", "", ""}, {"ab", "k", "3"}},
       {{"", "@$tmp_key$@00001", ""}, {"", "@$tmp_key$@00002", ""}, {"", "k", ""}}},
      {"deleting a topic renumbers the temporary keys after it",
       {2, 4, 8, 10},
       "[A]\nw\n[x\nfoo\n",
       {{"A", "", ""}},
       {{"x", "@$tmp_key$@00001", ""}, {"x", "@$tmp_key$@00002", ""}}},
      {"deleting the temporary topic before a commented bracket line",
       {2, 4, 8, 10},
       "a=1\n#[x\nb=2\n[A]\nx=1\n",
       {{"@$tmp_topic$@", "", ""}},
       {{"@$tmp_topic$@", "b", ""}, {"@$tmp_topic$@", "@$tmp_key$@00001", ""}, {"x", "b", ""}}},
  };
  for (const Case& c : cases) {
    for (int32_t mode : c.modes) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      WithProfile(c.content, mode, c.watched, [&c](ProfilePromise& p) {
        for (const Write& w : c.writes) EXPECT_EQ(p.Write(w.topic, w.key, w.value), "");
        EXPECT_EQ(p.Reopen(), "");
      });
    }
  }
}

// Writes that read back after the write-back are taken, those that would
// not are refused; either way the promise holds.
TEST(WritePromise, WritesTakenWhereTheyReadBack) {
  struct Case {
    const char* name;
    std::vector<int32_t> taken;
    std::vector<int32_t> refused;
    std::string content;
    Write write;
    std::vector<Write> watched;  // topic and key only
  };
  const Case cases[] = {
      // A plain file keeps a CR before the line feed; a scrambled one ends
      // the line there.
      {"a value ending in CR", {2, 6, 12}, {4, 14}, "[A]\nk=1\n", {"A", "k", "x\r"}, {}},
      {"a new key with a value ending in CR",
       {2, 6, 12},
       {4, 14},
       "[A]\nk=1\n",
       {"A", "n", "y\r"},
       {{"A", "k", ""}}},
      // A line starting with '#' is a comment to the load, which gives no
      // temporary key to it, and a key to the key search.
      {"a key starting with '#'",
       {2, 4, 8, 10},
       {6},
       "[A]\nfirst\n",
       {"A", "#k", "v"},
       {{"A", "@$tmp_key$@00000", ""}}},
      // '[]' is no topic line: raw lines keep it, and a lookup of "" walks
      // to it; elsewhere the load gives it a temporary key.
      {"a new topic named \"\"",
       {6, 12, 14},
       {2, 4},
       "[A]\nk=1\n",
       {"", "k", "v"},
       {{"A", "k", ""}}},
      // The load puts the temporary topic before the first content line; in
      // memory it stays where it was, with the same keys after it.
      {"deleting the last key of the temporary topic",
       {2, 4},
       {},
       "; c\nk=1\n[A]\nx=1\n",
       {"@$tmp_topic$@", "k", ""},
       {{"A", "x", ""}}},
      {"deleting the first key of the temporary topic before a comment",
       {2, 4},
       {},
       "a=1\n; c\nk=1\n[A]\n",
       {"@$tmp_topic$@", "a", ""},
       {{"@$tmp_topic$@", "k", ""}}},
  };
  for (const Case& c : cases) {
    for (const auto& [modes, want] : {std::make_pair(c.taken, 1), std::make_pair(c.refused, 0)}) {
      for (int32_t mode : modes) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
        WithProfile(c.content, mode, c.watched, [&c, want = want](ProfilePromise& p) {
          int result = -1;
          EXPECT_EQ(p.Write(c.write.topic, c.write.key, c.write.value, &result), "");
          EXPECT_EQ(result, want);
          EXPECT_EQ(p.Reopen(), "");
          // The raw value as written, after the blank that 'key = value'
          // puts before it in the '#'-comment modes.
          char value[XCFG_VALUE_SIZE];
          const int found = XCfgReadRaw(p.profile(), c.write.topic, c.write.key, value);
          if (want == 1 && c.write.value[0] != '\0') {
            EXPECT_EQ(found, 1);
            const char* raw = value[0] == ' ' ? value + 1 : value;
            EXPECT_EQ(quorvi::testing::Escaped(raw), quorvi::testing::Escaped(c.write.value));
          }
        });
      }
    }
  }
}

// Random writes and deletes from small pools of awkward names and values,
// in every mode: after one to six of them the profile is written back and
// reopened, and every watched read must give what it gave before. The files
// hold the lines that make the load's numbering and its temporary topic
// depend on their neighbours: '[]' and topic lines without ']' (bracket
// lines under temporary keys), a commented bracket line, content before the
// first topic, a last line without line feed.
TEST(WritePromise, RandomWritesInEveryMode) {
  const std::vector<std::string> contents = {
      "",
      "[A]\nk=1\nj=2\n",
      "; c\nloose\n[A]\nk = 1 # c\n\n[a b]\nx=1\n[ab]\nx=2\n",
      "[B]\n1=2\nword\n# h\n[A",
      "k=v\n[T]\n  k  =  v  \n[t]\nK=w",
      "[A]\n\tk=1\n[#t]\nz=1\n",
      "[a b\n[]1k\n=ab]\nk=2\n",
      "[A]\nw\n[x\nfoo\n[B]\nk=1\n",
      "a=1\n#[x\nk=2\n[A]\nx=1\n",
      "loose\n[]\nk=1\n[x\nword\nk=2\n[A]\nj=1",
  };
  const std::vector<std::string> topics = {
      "A", "a", "a b", "ab", "B", "T", "1", "x;y", "#t", "n", "x", "", "@$tmp_topic$@"};
  const std::vector<std::string> keys = {"k",
                                         "K",
                                         "j",
                                         "1",
                                         "42",
                                         "a#b",
                                         "#k",
                                         "x",
                                         "@$tmp_key$@00000",
                                         "@$tmp_key$@00001",
                                         "@$TMP_KEY$@00002",
                                         ""};
  const std::vector<std::string> values = {"v",    "1", "x\r", "\r",  "a#b", " s ", "[y",
                                           "a\tb", "",  ";c",  "k=v", "w x", "#",   ""};
  for (int32_t mode = XCFG_MIN_MODE; mode <= XCFG_MAX_MODE; ++mode) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed * 100 + static_cast<uint32_t>(mode));
      auto pick = [&rng](const std::vector<std::string>& pool) -> const std::string& {
        return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
      };
      const std::string& content = pick(contents);
      SCOPED_TRACE("mode " + std::to_string(mode) + ", seed " + std::to_string(seed) + ", file '" +
                   content + "'");
      TempDir dir;
      // A scrambled file may hold a line feed inside a line.
      const bool inner_line_feed = Scrambled(mode) && seed % 5 == 0;
      const std::string stored = inner_line_feed ? ScrambledLine("x[A\n[B]") + Stored(content, mode)
                                                 : Stored(content, mode);
      const std::string path = dir.Write("p.ini", stored);
      ProfilePromise p(path, mode);
      ASSERT_TRUE(p.Open());
      for (const std::string& t : topics) {
        for (const std::string& k : keys) p.Watch(t, k);
        // Temporary keys beyond the pool, which a renumbering moves.
        for (const char* k : {"@$tmp_key$@00003", "@$tmp_key$@00004"}) p.Watch(t, k);
      }
      for (int round = 0; round < 5; ++round) {
        const int writes = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < writes; ++i) {
          const std::string failure = p.Write(pick(topics), pick(keys), pick(values));
          ASSERT_EQ(failure, "");
        }
        // The same mode for a plain file reads the same, or the save is
        // refused.
        if (Scrambled(mode)) {
          ASSERT_EQ(p.SaveAsAgrees(mode - 2), "");
        }
        ASSERT_EQ(p.Reopen(), "");
      }
    }
  }
}

}  // namespace
