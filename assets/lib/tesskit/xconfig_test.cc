/*
 * Checks the profile engine on real files, from the load through edits in memory to the
 * write-back. Most tests write a file, open it in one of the 14 modes, compare the held line list,
 * and then close the profile and compare the bytes on disk. A close writes only when the mode is
 * writable and modified is set, so tests set that flag by hand where they want a save. Scrambled
 * files are built and checked with the key the process has set at that moment. Other tests call
 * the line classifiers and the topic index directly, or capture the engine's debug reports.
 */
#include "assets/lib/tesskit/xconfig.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xdebug.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::TempDir;
using Lines = std::vector<std::string>;

// The line an empty writable profile is given. It has no line end, and a plain file holds it in
// exactly this form.
const char kHeader[] = "; Norvane (http://www.norvane.example)";

// The whole text of a line. A NUL inside the text would end strlen early, so the larger of len and
// strlen counts. txt must not be null, so a line without text cannot go through here.
std::string Text(const XCONFIGLINE* line) {
  return std::string(line->txt, std::max<size_t>(line->len, std::strlen(line->txt)));
}

// Collects the texts in list order and checks on the way that each next line points back, so every
// test that compares lines also tests the links.
Lines Held(const XCONFIG* p) {
  Lines out;
  for (const XCONFIGLINE* l = p->lines; l != nullptr; l = l->next) {
    if (l->next != nullptr) {
      EXPECT_EQ(l->next->prev, l);
    }
    out.push_back(Text(l));
  }
  return out;
}

// Scrambles lines the way a scrambled file stores them, with the process key.
std::string Scramble(const Lines& lines) {
  unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
  XCfgGetScrambleKey(key);
  std::string out;
  for (const std::string& l : lines) {
    const std::string with_end = l + "\r\n";
    // The key position starts at 0 for each line and runs on over the CR LF. For "ab" the CR is
    // combined with key[2] and the LF with key[3]; an empty line still gives two bytes.
    for (size_t i = 0; i < with_end.size(); ++i)
      out.push_back(static_cast<char>(with_end[i] ^ key[i % 8]));
  }
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, and while dir_ still exists. Tests may therefore end with the
  // profile open; those that closed it are skipped through the open flag.
  void TearDown() override {
    if (p_.open) _close_profile(&p_);
  }
  // Writes content to a file and opens it in mode; the open's result.
  int Open(const std::string& content, int32_t mode, const std::string& name = "p.ini") {
    // A profile must be closed before the next Open. On one still open, the same path returns 1
    // without loading anew (SecondPathOnAnOpenProfile), so a loop would go on comparing the lines
    // of its first case.
    path_ = dir_.Write(name, content);
    return _open_profile(&p_, path_.c_str(), mode);
  }
  std::string Saved() { return TempDir::Read(path_); }

  TempDir dir_;
  // Zeroed, so open is 0 for TearDown even when a test never opens it.
  XCONFIG p_{};
  std::string path_;
};

// The held lines differ from the file in two ways: a marker topic is put before content that
// stands ahead of any topic, and content that is no key line gets a numbered key in front. Raw
// modes such as 11 do neither.
TEST_F(ProfileTest, LoadShapesLinesByMode) {
  struct Case {
    const char* name;
    int32_t mode;
    std::string content;
    Lines held;
  };
  // In "key line forms", "=x" is the third keyless line and becomes "@$tmp_key$@00002==x": one '='
  // belongs to the added key, the other to the line. "k2\t=3" is a key line, while a tab before
  // the key makes "  \tk = 2" a keyless one. The count starts again at 00000 under each topic.
  const Case cases[] = {
      {"temporary topic before the first content line",
       1,
       "; hello\nk=1\n[A]\nx=2\n",
       {"; hello\n", "[@$tmp_topic$@]\n", "k=1\n", "[A]\n", "x=2\n"}},
      {"raw lines keep everything",
       11,
       "; hello\nk=1\n[A]\nx=2\n",
       {"; hello\n", "k=1\n", "[A]\n", "x=2\n"}},
      {"keyless lines numbered per topic",
       1,
       "[LANGUAGE]\nEnglish\nDeutsch\n[B]\nNext\n",
       {"[LANGUAGE]\n", "@$tmp_key$@00000=English\n", "@$tmp_key$@00001=Deutsch\n", "[B]\n",
        "@$tmp_key$@00000=Next\n"}},
      {"keyless-all takes key lines too",
       7,
       "[T]\na=1\n; c\n\n",
       {"[T]\n", "@$tmp_key$@00000=a=1\n", "; c\n", "\n"}},
      {"key line forms",
       1,
       "[T]\nmy key = 1\n123=4\n=x\n  \tk = 2\nk2\t=3\n#c\n",
       {"[T]\n", "@$tmp_key$@00000=my key = 1\n", "@$tmp_key$@00001=123=4\n",
        "@$tmp_key$@00002==x\n", "@$tmp_key$@00003=  \tk = 2\n", "k2\t=3\n", "#c\n"}},
      {"comments and blanks before a topic add no temporary topic",
       1,
       "; a\n\n  \n[A]\n",
       {"; a\n", "\n", "  \n", "[A]\n"}},
      {"last line without line end", 1, "[A]\nk=1", {"[A]\n", "k=1"}},
      {"CR LF lines in a plain file", 1, "[A]\r\nk=1\r\n", {"[A]\r\n", "k=1\r\n"}},
      {"empty file", 1, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.content, c.mode), 1);
    EXPECT_EQ(Held(&p_), c.held);
    EXPECT_EQ(_close_profile(&p_), 1);
  }
}

// The load keeps every line in two blocks (texts, records); a line that is
// rewritten, deleted or given a line feed for an inserted line leaves them
// cleanly, and the others are saved from them as they were.
TEST_F(ProfileTest, LoadedLinesCanBeRewrittenDeletedAndExtended) {
  // Both keyless lines get number 00000, since "last" stands under another topic than "free text".
  ASSERT_EQ(Open("k=1\nfree text\n[A]\nx=2\nlast", 2), 1);
  ASSERT_EQ(Held(&p_), (Lines{"[@$tmp_topic$@]\n", "k=1\n", "@$tmp_key$@00000=free text\n", "[A]\n",
                              "x=2\n", "@$tmp_key$@00000=last"}));
  XCONFIGLINE* keyless = p_.lines->next->next;
  ASSERT_EQ(set_line_text(keyless, "changed=1\n", p_.topicIndex), 1);
  XCONFIGLINE* topic = keyless->next;
  // Passing the index lets a rewritten topic line change its entry: the same record is then found
  // as B and no longer as A.
  ASSERT_EQ(set_line_text(topic, "[B]\n", p_.topicIndex), 1);
  EXPECT_EQ(findTopicHashPtr("B", p_.topicIndex), topic);
  EXPECT_EQ(findTopicHashPtr("A", p_.topicIndex), nullptr);
  delete_line(&p_.lines, topic->next, p_.topicIndex);  // "x=2\n"
  // "last" came without a line end, so the insert must first give it one; otherwise "y=3" would
  // run on in the same file line.
  ASSERT_NE(XCfgInsertLine(&p_, XCfgLastLine(&p_), "y=3\n"), nullptr);
  EXPECT_EQ(Held(&p_), (Lines{"[@$tmp_topic$@]\n", "k=1\n", "changed=1\n", "[B]\n",
                              "@$tmp_key$@00000=last\n", "y=3\n"}));
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  // The save drops the marker topic and the key in front of "last". "changed=1" has lost its
  // marker through the rewrite and is written as held.
  EXPECT_EQ(Saved(), "k=1\nchanged=1\n[B]\nlast\ny=3\n");
}

TEST_F(ProfileTest, LongPlainLinesSplitAtTheLineBuffer) {
  // The line buffer is 8192 bytes and keeps one for the terminator, so a piece holds up to 8191
  // characters, line feed included. 8190 letters and the line feed just fit; with 8191 letters the
  // line feed becomes a piece of its own; 10000 letters split into 8191 and 1809.
  const std::string a(8191, 'a');
  struct Case {
    std::string content;
    Lines held;
  };
  const Case cases[] = {
      {"[T]\n" + std::string(8190, 'a') + "\n", {"[T]\n", std::string(8190, 'a') + "\n"}},
      {"[T]\n" + a + "\n", {"[T]\n", a, "\n"}},
      {"[T]\n" + a + "b\n", {"[T]\n", a, "b\n"}},
      {"[T]\n" + std::string(10000, 'a') + "\n",
       {"[T]\n", a, std::string(10000 - 8191, 'a') + "\n"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.content, 11), 1);
    EXPECT_EQ(Held(&p_), c.held);
    _close_profile(&p_);
  }
}

TEST_F(ProfileTest, UnchangedLinesAreWrittenBackByteForByte) {
  // Holds what a rewrite could easily normalise: spaces around names and values, a second topic
  // with the same key, a line of only a tab, and a last line without line end.
  const std::string tricky =
      "; top comment\nloose line\nk=1\n\n[Main]\n  Name = Box \t1 \nEnglish\n# hash\n"
      "[ main ]\nx=[y]\n\t\n[LAST]\nno end";
  // The length 14 is given because the text would otherwise end at its NUL byte.
  const std::string with_nul = std::string("[A]\nk=a\0b\nz=1\n", 14);
  struct Case {
    int32_t mode;
    std::string content;
  };
  const Case cases[] = {{2, tricky},  {6, tricky},   {8, tricky},
                        {12, tricky}, {2, with_nul}, {12, with_nul}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Open(c.content, c.mode), 1);
    p_.modified = 1;  // force the write-back
    ASSERT_EQ(_close_profile(&p_), 1);
    EXPECT_EQ(Saved(), c.content);
  }
}

// Lines spelled like the engine's own markers: modes with raw lines write a
// prefixed line whole, modes without a temporary topic write that line like
// any other; the other modes drop the marker topic and the key prefix.
TEST_F(ProfileTest, MarkerLinesOnSaveByMode) {
  // Mode 2 takes both marker lines for its own and so does not give this file back unchanged;
  // modes 6 and 12 do.
  const std::string content = "[@$tmp_topic$@]\n@$tmp_key$@00007=x=1\n[A]\nk=1\n";
  struct Case {
    int32_t mode;
    std::string saved;
  };
  const Case cases[] = {
      {2, "x=1\n[A]\nk=1\n"},
      // Every content line gets a key of its own, so the marked one is kept.
      {8, "@$tmp_key$@00007=x=1\n[A]\nk=1\n"},
      {12, content},
      {6, content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Open(content, c.mode), 1);
    p_.modified = 1;
    ASSERT_EQ(_close_profile(&p_), 1);
    EXPECT_EQ(Saved(), c.saved);
  }
}

TEST_F(ProfileTest, ScrambledRoundTrip) {
  // Lines longer than the line buffer are held as several lines and come
  // back as the one scrambled line they were; NUL bytes come back too.
  const Lines lines = {"; comment",
                       "loose",
                       "[Main]",
                       "Name = Box",
                       "English",
                       "",
                       std::string(10000, 'x'),
                       "v=" + std::string(20000, 'y'),
                       std::string("n=a\0b", 5),
                       "[B]",
                       "k=2"};
  for (int32_t mode : {4, 10, 14}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Open(Scramble(lines), mode, "s.bin"), 1);
    p_.modified = 1;
    ASSERT_EQ(_close_profile(&p_), 1);
    EXPECT_EQ(Saved(), Scramble(lines));
  }
  // Read back in a raw mode: exactly the lines, no empty line at the end.
  const Lines short_lines = {"; comment", "[Main]", "Name = Box", "English", "", "[B]", "k=2"};
  // Mode 13 adds no marker topic and no keys, so the held lines can be compared directly with the
  // stored ones.
  ASSERT_EQ(Open(Scramble(short_lines), 13, "s.bin"), 1);
  EXPECT_EQ(Held(&p_), short_lines);
}

TEST_F(ProfileTest, LineInsertedAfterAScrambledPieceIsALineOfItsOwn) {
  const std::string a(8191, 'a');
  ASSERT_EQ(Open(Scramble({"[T]", a + "bc"}), 14, "s.bin"), 1);
  // The insert lands between two pieces of one stored line. The first piece then has to get its
  // own CR LF, and "bc" starts again at key position 0, as the expected Scramble call does for
  // each line. The line feed of "k=v\n" is kept as text before the CR LF.
  ASSERT_NE(XCfgInsertLine(&p_, p_.lines->next, "k=v\n"), nullptr);
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  EXPECT_EQ(Saved(), Scramble({"[T]", a, "k=v\n", "bc"}));
}

TEST_F(ProfileTest, ScrambledReadingEdges) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines held;
  };
  std::string no_end = Scramble({"ab"});
  no_end.resize(2);  // "ab" with its CR LF cut off
  std::string lone_cr = Scramble({"a\rb"});
  const std::string a(8191, 'a');
  // In the longer line "b" is character 8191, counted from 0, and was combined with key[7], "c"
  // with key[0]. A reader that began the second piece at key[0] would get both wrong.
  const Case cases[] = {
      {"end of file ends a line", no_end, {"ab"}},
      {"a CR without LF belongs to the text", lone_cr, {"a\rb"}},
      {"line of 8191 characters", Scramble({a, "x"}), {a, "x"}},
      // The key position runs on into the rest, as the writer scrambled it.
      {"longer line comes back as several", Scramble({a + "bc", "x"}), {a, "bc", "x"}},
      {"empty lines", Scramble({"", ""}), {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.bytes, 13, "s.bin"), 1);
    EXPECT_EQ(Held(&p_), c.held);
    _close_profile(&p_);
  }
}

TEST_F(ProfileTest, ScrambleKeyIsASetting) {
  unsigned char original[8];
  XCfgGetScrambleKey(original);
  // Made before the key changes, since Scramble asks for the current key on each call.
  const std::string bytes = Scramble({"[Main]", "k=1"});
  const unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  XCfgSetScrambleKey(other);
  // The open succeeds with the wrong key as well; only the held text shows the difference.
  ASSERT_EQ(Open(bytes, 13, "s.bin"), 1);
  EXPECT_NE(Held(&p_), (Lines{"[Main]", "k=1"}));
  _close_profile(&p_);
  const std::string mine = Scramble({"[Main]", "k=1"});  // now with the other key
  ASSERT_EQ(Open(mine, 13, "s.bin"), 1);
  EXPECT_EQ(Held(&p_), (Lines{"[Main]", "k=1"}));
  // The key belongs to the process, not to the profile, so it is put back for the tests that
  // follow.
  XCfgSetScrambleKey(original);
  EXPECT_NE(mine, bytes);
}

TEST_F(ProfileTest, HeaderLineInEmptyWritableFile) {
  // The test never sets modified, yet the header reaches the file: the engine adds it on its own
  // when a writable mode meets an empty file. A scrambled file gets it with CR LF, a plain one
  // without any line end.
  ASSERT_EQ(Open("", 2), 1);
  EXPECT_EQ(Held(&p_), Lines{kHeader});
  EXPECT_EQ(_close_profile(&p_), 1);
  EXPECT_EQ(Saved(), kHeader);

  ASSERT_EQ(Open("", 4, "s.bin"), 1);
  EXPECT_EQ(Held(&p_), Lines{kHeader});
  _close_profile(&p_);
  EXPECT_EQ(Saved(), Scramble({kHeader}));

  // A read-only mode adds nothing.
  ASSERT_EQ(Open("", 1, "r.ini"), 1);
  EXPECT_EQ(Saved(), "");
}

TEST_F(ProfileTest, MissingFile) {
  const std::string missing = dir_.File("new.ini");
  EXPECT_EQ(_open_profile(&p_, missing.c_str(), 1), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
  ASSERT_EQ(_open_profile(&p_, missing.c_str(), 12), 1);
  // Read before the close, which shows that the open itself creates the file and writes the
  // header.
  EXPECT_EQ(TempDir::Read(missing), kHeader);
  EXPECT_EQ(_close_profile(&p_), 1);
  // A missing file is created, a missing directory is not.
  EXPECT_EQ(_open_profile(&p_, dir_.File("no/such/dir.ini").c_str(), 2), 0);
}

TEST_F(ProfileTest, RefusedOpens) {
  const std::string path = dir_.Write("p.ini", "[A]\n");
  for (int32_t mode : {0, 15, -1}) EXPECT_EQ(_open_profile(&p_, path.c_str(), mode), 0);
  EXPECT_EQ(_open_profile(nullptr, path.c_str(), 1), 0);
  // Mode 2 is writable and would otherwise create a missing file, so the refusal comes from the
  // path, whose last part alone has 255 characters.
  const std::string long_path = dir_.path() + "/" + std::string(255, 'x');
  EXPECT_EQ(_open_profile(&p_, long_path.c_str(), 2), 0);
  EXPECT_FALSE(p_.open);
  EXPECT_EQ(XCfgCreate(long_path.c_str(), 1), nullptr);
}

TEST(ProfileModes, ValidAndReadOnly) {
  // Runs past both ends of the range. Within 1 to 14 the odd modes are read-only and the even ones
  // writable, which the other tests rely on when they pick a mode.
  for (int32_t m = -1; m <= 16; ++m) {
    const bool valid = m >= 1 && m <= 14;
    EXPECT_EQ(XCfgIsValidMode(m), valid ? 1 : 0) << m;
    EXPECT_EQ(XCfgIsReadOnlyMode(m), valid && m % 2 == 1 ? 1 : 0) << m;
    if (valid) {
      EXPECT_EQ((XCfgModeOptions(m) & XCFG_WRITE) != 0, m % 2 == 0) << m;
    }
  }
  EXPECT_EQ(XCfgModeOptions(5),
            XCFG_HASH_COMMENTS | XCFG_RAW_LINES | XCFG_NO_TMP_TOPIC | XCFG_CASE_SENSITIVE);
  EXPECT_EQ(XCfgModeOptions(10), XCFG_WRITE | XCFG_SCRAMBLED | XCFG_KEYLESS_ALL);
  EXPECT_EQ(XCfgMaxLine(), 8192);
}

// Captures Information reports through the debug-report filter.
class ReportCapture {
 public:
  ReportCapture() {
    texts().clear();
    old_hook_ = XDbgSetHook(&Hook);
    old_bits_ = XDbgSetLevelFlags(XDBG_INFO, XDBG_STREAM);
  }
  ~ReportCapture() {
    XDbgSetHook(old_hook_);
    XDbgSetLevelFlags(XDBG_INFO, old_bits_);
  }
  // Static because the hook is a plain function that is handed no object; the list must be
  // reachable without one.
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }

 private:
  static int Hook(int, int, char* text, int) {
    texts().push_back(text);
    return 0;
  }
  XDbgHook old_hook_;
  int old_bits_;
};

TEST_F(ProfileTest, SecondPathOnAnOpenProfile) {
  ASSERT_EQ(Open("[A]\n", 1, "P.ini"), 1);
  ReportCapture capture;
  // The last 5 characters are "P.ini". Paths that differ only in case count as the same file, so
  // the call returns 1, reports nothing and leaves the profile in mode 1 although 2 was asked for.
  std::string other_case = path_.substr(0, path_.size() - 5) + "p.INI";
  EXPECT_EQ(_open_profile(&p_, other_case.c_str(), 2), 1);
  EXPECT_EQ(p_.mode, 1);
  EXPECT_TRUE(ReportCapture::texts().empty());
  const std::string other = dir_.Write("q.ini", "");
  EXPECT_EQ(_open_profile(&p_, other.c_str(), 1), 0);
  // Must stop the test when no report came, since the next line reads element 0.
  ASSERT_EQ(ReportCapture::texts().size(), 1u);
  EXPECT_EQ(ReportCapture::texts()[0], "ERR: _open_profile: try to open file <" + other +
                                           ">, but file <" + path_ +
                                           "> is opened in this profile!");
}

TEST_F(ProfileTest, DumpReportsLinesAsData) {
  // Used as a format string, "%s%n" would make the report read and write through arguments that do
  // not exist. The text has to come out letter for letter.
  ASSERT_EQ(Open("[A]\nk=%s%n\n", 11), 1);
  ReportCapture capture;
  EXPECT_EQ(XCfgDump(&p_), 2);
  EXPECT_EQ(ReportCapture::texts(), (std::vector<std::string>{"[A]\n", "k=%s%n\n"}));
  EXPECT_EQ(XCfgDump(nullptr), 0);
}

// A line that holds no text is reported as such and left out when saving.
TEST_F(ProfileTest, LineWithoutText) {
  ASSERT_EQ(Open("[A]\nk=1\n[B]\nj=2\n", 12), 1);
  XCONFIGLINE* hole = p_.lines->next->next;  // "[B]\n", not indexed once emptied
  // The entry has to go before the text does, because removing it checks that the line's text is
  // still a topic line.
  ASSERT_EQ(removeTopicHashEntry(hole, p_.topicIndex), 1);
  hole->txt = nullptr;  // its text stays in the block the load made
  {
    ReportCapture capture;
    // The emptied line still counts as one of the 4, though the save below leaves it out.
    EXPECT_EQ(XCfgDump(&p_), 4);
    EXPECT_EQ(ReportCapture::texts()[2], "node without text memory\n");
  }
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  EXPECT_EQ(Saved(), "[A]\nk=1\nj=2\n");
}

// get_topic_name gives the text between the brackets; getTopicHashKey gives the whole line in
// capitals without brackets and blanks.
TEST(LineKinds, TopicLines) {
  struct Case {
    const char* text;
    int topic;
    int bracket;
    const char* name;
    const char* key;
  };
  // The key takes in what follows the bracket, so "[Main]" and "[Main] ; x" get different keys
  // under the same name. A topic line needs a closed, nonempty pair without a second '[' inside,
  // but not at the line's start: "key=[x]" is one, "[a[b]" is not.
  const Case cases[] = {
      {"[Main]\n", 1, 1, "Main", "MAIN"},
      {"  [Main]  ; note\n", 1, 1, "Main", "MAIN;NOTE"},
      {"[My Topic]", 1, 1, "My Topic", "MYTOPIC"},
      {"[Main] ; x", 1, 1, "Main", "MAIN;X"},
      {"[]", 0, 1, "", ""},
      {"; [Main]", 0, 0, "", ";MAIN"},
      {"[a[b]", 0, 1, "ab", "AB"},
      {"key=[x]", 1, 1, "x", "KEY=X"},
      {"[open", 0, 1, "open", "OPEN"},
      {"[a;b]", 1, 1, "a;b", "A;B"},
      {"plain", 0, 0, "", "PLAIN"},
      {"", 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(testHashTopic(c.text), c.topic);
    EXPECT_EQ(is_bracket_line(c.text), c.bracket);
    char buf[64];
    get_topic_name(buf, sizeof buf, c.text);
    EXPECT_STREQ(buf, c.name);
    getTopicHashKey(buf, sizeof buf, c.text);
    EXPECT_STREQ(buf, c.key);
  }
  // Room for three characters and the terminator: longer names and keys are cut, not refused.
  char small[4];
  getTopicHashKey(small, sizeof small, "[General]");
  EXPECT_STREQ(small, "GEN");
  get_topic_name(small, sizeof small, "[General]");
  EXPECT_STREQ(small, "Gen");
}

TEST(LineKinds, ContentBlankAndKeyLines) {
  struct Case {
    const char* text;
    int blank;
    int content;
    int key;
  };
  // A key line allows spaces before the key but no tab, no blank within it, and not digits alone:
  // "a1_=4" is one, "123=4" is not. "[T]" has content as well, so has_content alone does not tell
  // a topic from an entry.
  const Case cases[] = {
      {"", 1, 0, 0},      {" \t\r\n\x1a", 1, 0, 0}, {"; c", 0, 0, 0},   {"  # c", 0, 0, 0},
      {"k=1", 0, 1, 1},   {"  k  = 1", 0, 1, 1},    {"\tk=1", 0, 1, 0}, {"my key = 1", 0, 1, 0},
      {"123=4", 0, 1, 0}, {"a1_=4", 0, 1, 1},       {"=x", 0, 1, 0},    {"English", 0, 1, 0},
      {"[T]", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_blank_line(c.text), c.blank);
    EXPECT_EQ(has_content(c.text), c.content);
    EXPECT_EQ(is_key_line(c.text), c.key);
  }
}

TEST_F(ProfileTest, TopicIndexHoldsFirstLineOfEachKey) {
  ASSERT_EQ(Open("[Main]\na=1\n[ main ]\nb=2\n[Other]\n", 1), 1);
  XCONFIGLINE* first = p_.lines;
  XCONFIGLINE* second = first->next->next;
  // hash_flag marks the line the index points to. "[ main ]" has the same key as "[Main]" but
  // comes later, so it stays unflagged.
  EXPECT_EQ(first->hash_flag, 1);
  EXPECT_EQ(second->hash_flag, 0);
  // A name is brought to key form before the search, so case, blanks and brackets do not matter.
  for (const char* name : {"MAIN", "main", "[Main]", " M a i n "}) {
    EXPECT_EQ(findTopicHashPtr(name, p_.topicIndex), first) << name;
  }
  EXPECT_EQ(findTopicHashPtr("Missing", p_.topicIndex), nullptr);

  // Replacing the indexed line's text moves it out of the index; the second
  // line with that key is not entered by itself.
  ASSERT_EQ(set_line_text(first, "[Renamed]\n", p_.topicIndex), 1);
  EXPECT_EQ(findTopicHashPtr("MAIN", p_.topicIndex), nullptr);
  EXPECT_EQ(findTopicHashPtr("renamed", p_.topicIndex), first);
  XCONFIGLINE* other = findTopicHashPtr("OTHER", p_.topicIndex);
  ASSERT_NE(other, nullptr);
  // delete_line returns the line after the deleted one: null for the last line, the new head for
  // the first.
  EXPECT_EQ(delete_line(&p_.lines, other, p_.topicIndex), nullptr);
  EXPECT_EQ(findTopicHashPtr("OTHER", p_.topicIndex), nullptr);
  EXPECT_EQ(delete_line(&p_.lines, p_.lines, p_.topicIndex), p_.lines);
  EXPECT_EQ(Held(&p_), (Lines{"a=1\n", "[ main ]\n", "b=2\n"}));
}

TEST_F(ProfileTest, InsertedLineIsNeverJoinedToALastLineWithoutEnd) {
  ASSERT_EQ(Open("[A]\nk=1", 2), 1);
  ASSERT_NE(XCfgInsertLine(&p_, XCfgLastLine(&p_), "[B]\n"), nullptr);
  EXPECT_EQ(Held(&p_), (Lines{"[A]\n", "k=1\n", "[B]\n"}));
  EXPECT_NE(findTopicHashPtr("B", p_.topicIndex), nullptr);
  // A null position puts the line at the front of the list.
  ASSERT_NE(XCfgInsertLine(&p_, nullptr, "; first\n"), nullptr);
  EXPECT_EQ(Held(&p_).front(), "; first\n");
}

TEST_F(ProfileTest, WriteBackIsCrashSafe) {
  ASSERT_EQ(Open("[A]\nk=1\n", 2), 1);
  // 0640 is neither the 0644 a new file gets under the common umask 022 nor the 0600 of mkstemp,
  // so finding it afterwards shows that the save carried the file's mode over.
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  set_line_text(p_.lines->next, "k=2\n", p_.topicIndex);
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  EXPECT_EQ(Saved(), "[A]\nk=2\n");
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // When the new file cannot take the old one's place, the old stays and
  // nothing is left behind.
  ASSERT_EQ(Open("[A]\nk=1\n", 2, "d.ini"), 1);
  p_.modified = 1;
  std::filesystem::remove(path_);
  // A rename cannot replace a directory that is not empty, which makes the last step of the save
  // fail. The close then returns 0 but still releases the profile.
  std::filesystem::create_directories(path_ + "/keep");
  EXPECT_EQ(_close_profile(&p_), 0);
  EXPECT_FALSE(p_.open);
  EXPECT_TRUE(std::filesystem::is_directory(path_ + "/keep"));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    ++entries;
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(entries, 2);  // p.ini and d.ini
}

// A save killed part-way leaves its temporary file. The next save of the
// same file removes those of its own name pattern once they are older than
// any save takes, and nothing else.
TEST_F(ProfileTest, WriteBackRemovesStaleTemporariesOfItsOwnFile) {
  ASSERT_EQ(Open("[A]\nk=1\n", 2), 1);
  const time_t old = ::time(nullptr) - 2 * 60 * 60;
  auto age = [old](const std::string& path) {
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    // AT_SYMLINK_NOFOLLOW ages the link itself; without it the call on p.ini.tmpLinked would
    // change the time of p.ini.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  } entries[] = {
      {"p.ini.tmpAb12Cd", true, true},  // a killed save of p.ini
      {"p.ini.tmpZZZZZZ", true, true},
      {"p.ini.tmpAb12Ce", false, false},  // perhaps a save still running
      {"q.ini.tmpAb12Cd", true, false},   // another file's
      {"p.ini.tmpAb12C", true, false},    // not the pattern
      {"p.ini.tmpAb12Cde", true, false},
      {"p.ini.tmpAb-2Cd", true, false},
      {"xp.ini.tmpAb12Cd", true, false},
  };
  for (const Entry& e : entries) {
    dir_.Write(e.name, "partial");
    if (e.old) age(dir_.File(e.name));
  }
  // A directory and a link of the pattern are left alone.
  std::filesystem::create_directory(dir_.File("p.ini.tmpDirect"));
  age(dir_.File("p.ini.tmpDirect"));
  std::filesystem::create_symlink("p.ini", dir_.File("p.ini.tmpLinked"));
  age(dir_.File("p.ini.tmpLinked"));

  ASSERT_EQ(set_line_text(p_.lines->next, "k=2\n", p_.topicIndex), 1);
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  EXPECT_EQ(Saved(), "[A]\nk=2\n");
  for (const Entry& e : entries) {
    // symlink_status looks at the entry itself and does not follow links.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir_.File(e.name))),
              !e.removed)
        << e.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("p.ini.tmpDirect")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("p.ini.tmpLinked")));
}

TEST_F(ProfileTest, WriteBackThroughALinkReplacesItsTarget) {
  ASSERT_EQ(Open("[A]\nk=1\n", 2, "target.ini"), 1);
  _close_profile(&p_);
  const std::string link = dir_.File("link.ini");
  std::filesystem::create_symlink(path_, link);
  ASSERT_EQ(_open_profile(&p_, link.c_str(), 2), 1);
  ASSERT_EQ(set_line_text(p_.lines->next, "k=2\n", p_.topicIndex), 1);
  p_.modified = 1;
  ASSERT_EQ(_close_profile(&p_), 1);
  // Renaming the new file onto the link's own path would have turned the link into a plain file
  // and left the target with k=1.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(path_), "[A]\nk=2\n");
}

TEST_F(ProfileTest, WriteBackOfAFileWithALongName) {
  // 250 characters: the file name with a temporary suffix would not fit.
  const std::string name(250, 'n');
  dir_.Write(name, "[A]\nk=1\n");
  // The file is opened by its bare name, which keeps the path short. Both results are stored and
  // checked only after the working directory is back, so no failure leaves the process in the
  // temporary directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const int opened = _open_profile(&p_, name.c_str(), 2);
  p_.modified = 1;
  const int closed = _close_profile(&p_);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 1);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    ++entries;
    EXPECT_EQ(e.path().filename().string(), name);
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, NothingWrittenWithoutChangeOrInReadOnlyMode) {
  ASSERT_EQ(Open("[A]\nk=1\n", 2), 1);
  // With the file gone, any write would show by creating it again.
  std::filesystem::remove(path_);
  EXPECT_EQ(_close_profile(&p_), 1);
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_EQ(Open("[A]\nk=1\n", 1), 1);
  // Setting modified has no effect in a read-only mode: the close succeeds and writes nothing.
  p_.modified = 1;
  std::filesystem::remove(path_);
  EXPECT_EQ(_close_profile(&p_), 1);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(_close_profile(&p_), 0);  // not open
}

TEST_F(ProfileTest, SaveAsConvertsBetweenPlainAndScrambled) {
  ASSERT_EQ(Open("; c\n[A]\nEnglish\nk=1\n", 1), 1);
  const std::string scrambled = dir_.File("s.bin");
  ASSERT_EQ(XCfgSaveAs(&p_, scrambled.c_str(), 3), 1);
  // The key added in front of "English" stays out of the saved file, and each LF of the plain file
  // becomes CR LF.
  EXPECT_EQ(TempDir::Read(scrambled), Scramble({"; c", "[A]", "English", "k=1"}));
  _close_profile(&p_);

  ASSERT_EQ(_open_profile(&p_, scrambled.c_str(), 3), 1);
  const std::string plain = dir_.File("back.ini");
  ASSERT_EQ(XCfgSaveAs(&p_, plain.c_str(), 1), 1);
  EXPECT_EQ(TempDir::Read(plain), "; c\n[A]\nEnglish\nk=1\n");
  EXPECT_EQ(XCfgSaveAs(&p_, plain.c_str(), 0), 0);
  _close_profile(&p_);

  // A line longer than the line buffer stays one line both ways.
  const std::string long_line(10000, 'x');
  ASSERT_EQ(Open("[A]\n" + long_line + "\nk=1\n", 11), 1);
  ASSERT_EQ(XCfgSaveAs(&p_, scrambled.c_str(), 13), 1);
  // The 10000 characters are held as two pieces but get a single CR LF, at their true end.
  EXPECT_EQ(TempDir::Read(scrambled), Scramble({"[A]", long_line, "k=1"}));
  _close_profile(&p_);
  ASSERT_EQ(_open_profile(&p_, scrambled.c_str(), 13), 1);
  ASSERT_EQ(XCfgSaveAs(&p_, plain.c_str(), 11), 1);
  EXPECT_EQ(TempDir::Read(plain), "[A]\n" + long_line + "\nk=1\n");
}

// A scrambled line may hold a bare line feed; a plain file would split it,
// and its second half ('[B]' here) would take the keys of the first.
TEST_F(ProfileTest, SaveAsRefusesAPlainFileThatWouldSplitALine) {
  const std::string stored = Scramble({"x[A\n[B]", "k=1"});
  // Each pair is a scrambled mode and the plain mode two below it.
  for (const auto& [mode, plain_mode] : {std::pair{4, 2}, {14, 12}, {3, 1}, {9, 7}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " to " << plain_mode);
    ASSERT_EQ(Open(stored, mode), 1);
    EXPECT_EQ(XCfgLineSplitsPlain(XCfgLastLine(&p_)), 0);
    const std::string plain = dir_.File("plain.ini");
    EXPECT_EQ(XCfgSaveAs(&p_, plain.c_str(), plain_mode), 0);
    // The refusal comes before the target exists, so no partial file is left.
    EXPECT_FALSE(std::filesystem::exists(plain));
    // Scrambled, the line stays whole.
    const std::string copy = dir_.File("copy.bin");
    ASSERT_EQ(XCfgSaveAs(&p_, copy.c_str(), mode), 1);
    EXPECT_EQ(TempDir::Read(copy), stored);
    _close_profile(&p_);
  }
  // A line feed that ends a line is its line end.
  ASSERT_EQ(Open(Scramble({"[A]\n", "k=1"}), 4), 1);
  EXPECT_EQ(XCfgLineSplitsPlain(p_.lines), 0);
  const std::string plain = dir_.File("plain.ini");
  ASSERT_EQ(XCfgSaveAs(&p_, plain.c_str(), 2), 1);
  // Stored as "[A]", LF, CR LF, the line gets one line feed in the plain file, not two.
  EXPECT_EQ(TempDir::Read(plain), "[A]\nk=1\n");
}

TEST_F(ProfileTest, CreateAndDestroy) {
  const std::string path = dir_.Write("p.ini", "[A]\n");
  XCONFIG* h = XCfgCreate(path.c_str(), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->open, 1);
  // Takes the address of the handle and sets it to null, so a second call finds nothing to free
  // and returns 0.
  EXPECT_EQ(XCfgDestroy(&h), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(XCfgDestroy(&h), 0);
  EXPECT_EQ(XCfgDestroy(nullptr), 0);
  EXPECT_EQ(XCfgCreate(dir_.File("missing").c_str(), 1), nullptr);
}

TEST_F(ProfileTest, AnyBytesLoadWithoutHarm) {
  std::vector<std::string> inputs = {
      std::string(5000, '['),
      std::string(5000, ']'),
      std::string("[[[]]]\n[\n]\n[;]\n"),
      std::string("\0\0\0\n\0[A]\0\n", 10),
      std::string(8192, 'x') + "\n" + std::string(10000, '='),
      std::string("\r\n\r\r\n\x1a\xff\xfe"),
  };
  // A fixed seed, so a failing input comes back on the next run.
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    std::string s(static_cast<size_t>(rng() % 20000), '\0');
    for (char& c : s) c = "[]=;#\n\r\t a\0\xff"[rng() % 12];
    inputs.push_back(s);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The odd modes are the read-only ones. The test asks only that each open succeeds and each
    // close returns.
    for (int32_t mode : {1, 3, 5, 7, 9, 11, 13}) {
      SCOPED_TRACE(testing::Message() << "input " << i << " mode " << mode);
      ASSERT_EQ(Open(inputs[i], mode), 1);
      _close_profile(&p_);
    }
  }
}

// Whatever the lines hold (NUL bytes, brackets, lone CRs, lines far longer
// than the line buffer), a writable mode writes an unchanged profile back
// byte for byte.
TEST_F(ProfileTest, RandomProfilesComeBackByteForByte) {
  std::mt19937 rng(11);
  auto random_line = [&rng] {
    // About one line in four may reach 19999 characters and so cross the line buffer; the others
    // stay below 40.
    const size_t n = rng() % 4 == 0 ? rng() % 20000 : rng() % 40;
    std::string line(n, '\0');
    // The string has 13 characters and its terminator is the 14th choice. There is no line feed,
    // which would split a plain line, and no 't', so no line can spell the engine's markers, which
    // some modes drop on saving.
    for (char& c : line) c = "[]=;#\r\t a\0\xff@$"[rng() % 14];
    return line;
  };
  for (int i = 0; i < 30; ++i) {
    Lines lines(rng() % 12);
    for (std::string& l : lines) l = random_line();
    std::string plain;
    for (const std::string& l : lines) plain += l + "\n";
    if (i % 2 == 1 && !plain.empty()) plain.pop_back();  // last line without line end
    const std::string scrambled = Scramble(lines);
    for (int32_t mode : {2, 4, 6, 8, 10, 12, 14}) {
      SCOPED_TRACE(testing::Message() << "profile " << i << " mode " << mode);
      const std::string& content = (XCfgModeOptions(mode) & XCFG_SCRAMBLED) ? scrambled : plain;
      // Tested on the content, not on the line count: a single empty line without its line end is
      // an empty plain file, but two bytes when scrambled.
      if (content.empty()) continue;  // would get the header line
      ASSERT_EQ(Open(content, mode), 1);
      p_.modified = 1;
      ASSERT_EQ(_close_profile(&p_), 1);
      ASSERT_EQ(Saved(), content);
    }
  }
}

TEST_F(ProfileTest, IndexBookkeepingDeathTest) {
  ASSERT_EQ(Open("[A]\n", 1), 1);
  // The load has already entered "[A]", and entering a flagged line again must stop the process.
  // Each EXPECT_DEATH runs its statement in a child process, so p_ stays usable here.
  EXPECT_DEATH(hashNewTextVal(p_.lines, p_.topicIndex), "!\\(ptr->hash_flag\\)");
  EXPECT_DEATH(hashNewTextVal(nullptr, p_.topicIndex), "ptr");
  EXPECT_DEATH(findTopicHashPtr(nullptr, p_.topicIndex), "topic");
  EXPECT_DEATH(testHashTopic(nullptr), "txt");
  char buf[8];
  EXPECT_DEATH(getTopicHashKey(buf, sizeof buf, buf), "Buffer!=TopicLine");
  EXPECT_DEATH(getTopicHashKey(nullptr, sizeof buf, "[A]"), "Assertion failed: Buffer,");
  EXPECT_DEATH(getTopicHashKey(buf, sizeof buf, nullptr), "Assertion failed: TopicLine,");
  EXPECT_DEATH(findTopicHashPtr("A", nullptr), "Assertion failed: h,");
  EXPECT_DEATH(removeTopicHashEntry(nullptr, p_.topicIndex), "Assertion failed: ptr,");
  // A flagged line whose text is no longer a topic line.
  _close_profile(&p_);
  ASSERT_EQ(Open("[A]\nk=1\n", 1), 1);
  p_.lines->next->hash_flag = 1;
  EXPECT_DEATH(removeTopicHashEntry(p_.lines->next, p_.topicIndex), "testHashTopic\\(ptr->txt\\)");
  // Put back so that TearDown closes the profile with the flags the load gave it.
  p_.lines->next->hash_flag = 0;
}

}  // namespace
