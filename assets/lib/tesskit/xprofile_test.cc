#include "assets/lib/tesskit/xprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace {

using quorvi::testing::TempDir;

const std::string kMessages = std::string(QUORVI_TESTDATA_DIR) + "/xprofile_messages.ini";

class ValuesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (p_.open) _close_profile(&p_);
  }
  void Open(const std::string& content, int32_t mode) {
    path_ = dir_.Write("p.ini", content);
    ASSERT_EQ(_open_profile(&p_, path_.c_str(), mode), 1);
  }
  // Reads a value; "<none>" when the read fails.
  std::string Read(const char* topic, const char* key, bool raw = false) {
    char value[XCFG_VALUE_SIZE];
    const int ok = raw ? XCfgReadRaw(&p_, topic, key, value) : XCfgRead(&p_, topic, key, value);
    return ok ? std::string(value) : "<none>";
  }
  std::string CloseAndRead() {
    EXPECT_EQ(_close_profile(&p_), 1);
    return TempDir::Read(path_);
  }

  TempDir dir_;
  XCONFIG p_{};
  std::string path_;
};

TEST_F(ValuesTest, TrimmedAndRawValues) {
  Open("[Main]\nName = Box \t1 \nEmpty=\nNoValue\n  Spaced   =  a  b  \n", 1);
  EXPECT_EQ(Read("Main", "Name"), "Box 1");
  EXPECT_EQ(Read("Main", "Name", true), " Box \t1 ");
  EXPECT_EQ(Read("Main", "Empty"), "");
  EXPECT_EQ(Read("Main", "Spaced"), "a  b");
  // A keyless line is read through its temporary key; it has no '='.
  EXPECT_EQ(Read("Main", "@$tmp_key$@00000"), "NoValue");
  EXPECT_EQ(Read("Main", "NoValue"), "<none>");
  EXPECT_EQ(Read("Main", "Missing"), "<none>");
  EXPECT_EQ(Read("Missing", "Name"), "<none>");
}

// A file with CR LF line ends: the trimmed value leaves the CR out, the
// raw value keeps every character up to the line feed.
TEST_F(ValuesTest, CrLfLineEnds) {
  Open("[Main]\r\nName = Box \r\nPort=80\r\n", 1);
  EXPECT_EQ(Read("Main", "Name"), "Box");
  EXPECT_EQ(Read("Main", "Port"), "80");
  EXPECT_EQ(Read("Main", "Port", true), "80\r");
}

TEST_F(ValuesTest, HashCommentsInMode6) {
  Open("[S]\nk = 5   # five\n#h=1\nurl = a#b\n", 6);
  EXPECT_EQ(Read("S", "k"), "5");
  EXPECT_EQ(Read("S", "k", true), " 5   ");
  EXPECT_EQ(Read("S", "url"), "a");
  EXPECT_EQ(Read("S", "#h"), "");  // the '#' before the '=' leaves no value
  ASSERT_EQ(XCfgWrite(&p_, "S", "k", "6"), 1);
  ASSERT_EQ(XCfgWrite(&p_, "S", "new", "v"), 1);
  EXPECT_EQ(CloseAndRead(), "[S]\nk = 6          # five\n#h=1\nurl = a#b\nnew = v\n");
}

TEST_F(ValuesTest, HashIsPlainTextWithoutTheOption) {
  Open("[S]\nurl=a#b\n", 2);
  EXPECT_EQ(Read("S", "url"), "a#b");
  ASSERT_EQ(XCfgWrite(&p_, "S", "url", "c"), 1);
  EXPECT_EQ(CloseAndRead(), "[S]\nurl=c\n");
}

TEST(WriteTable, EachRow) {
  struct Case {
    const char* row;
    std::string before;
    const char* topic;
    const char* key;
    const char* value;
    int result;
    std::string after;
  };
  const std::string ab = "[A]\nx=1\ny=2\n\n[B]\ny=2\n";
  const Case cases[] = {
      {"replace", ab, "A", "x", "9", 1, "[A]\nx=9\ny=2\n\n[B]\ny=2\n"},
      {"replace writes the caller's key", ab, "a", "X", "9", 1, "[A]\nX=9\ny=2\n\n[B]\ny=2\n"},
      {"empty value deletes the key line", ab, "A", "x", "", 1, "[A]\ny=2\n\n[B]\ny=2\n"},
      {"new key at the end of the block", "[A]\nx=1\n\n[B]\ny=2\n", "A", "k", "v", 1,
       "[A]\nx=1\nk=v\n\n[B]\ny=2\n"},
      {"new key before the next topic", "[A]\nx=1\n[B]\n", "A", "k", "v", 1,
       "[A]\nx=1\nk=v\n[B]\n"},
      {"new key after a last line without end", "[A]\nx=1", "A", "k", "v", 1, "[A]\nx=1\nk=v\n"},
      {"empty key and value delete the topic", "[A]\nx=1\n; c\n\n[B]\ny=2\n", "A", "", "", 1,
       "[B]\ny=2\n"},
      {"delete the last topic", "[B]\ny=2\n[A]\nx=1\n", "A", "", "", 1, "[B]\ny=2\n"},
      {"missing key with empty value", ab, "A", "k", "", 0, ab},
      {"empty key with a value", ab, "A", "", "v", 0, ab},
      {"new topic", "[A]\nx=1\n", "T", "k", "v", 1, "[A]\nx=1\n\n[T]\nk=v\n"},
      {"new topic after a line without end", "[A]\nx=1", "T", "k", "v", 1,
       "[A]\nx=1\n\n[T]\nk=v\n"},
      {"new topic without key", "[A]\n", "T", "", "v", 0, "[A]\n"},
      {"new topic without value", "[A]\n", "T", "k", "", 0, "[A]\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::string path = dir.Write("w.ini", c.before);
    XCONFIG p{};
    ASSERT_EQ(_open_profile(&p, path.c_str(), 2), 1);
    EXPECT_EQ(XCfgWrite(&p, c.topic, c.key, c.value), c.result);
    EXPECT_EQ(p.modified, c.result);
    EXPECT_EQ(_close_profile(&p), 1);
    EXPECT_EQ(TempDir::Read(path), c.after);
  }
}

TEST_F(ValuesTest, WrittenTopicIsFoundAgain) {
  Open("", 2);
  ASSERT_EQ(XCfgWrite(&p_, "New Topic", "k", "v"), 1);
  ASSERT_EQ(XCfgWrite(&p_, "NEWTOPIC", "j", "w"), 1);  // the index finds it
  EXPECT_EQ(Read("new topic", "j"), "w");
  EXPECT_EQ(CloseAndRead(), "; Norvane (http://www.norvane.example)\n\n[New Topic]\nk=v\nj=w\n");
}

// Deleting a topic takes its line out of the topic index too: a later
// lookup by the indexed form of the name must miss, not reach a freed line.
TEST_F(ValuesTest, DeletedTopicLeavesTheIndex) {
  Open("[A]\nx=1\n[My Topic]\nk=v\n[B]\ny=2\n", 2);
  ASSERT_EQ(Read("MYTOPIC", "k"), "v");  // found through the index
  ASSERT_EQ(XCfgWrite(&p_, "My Topic", "", ""), 1);
  EXPECT_EQ(Read("MYTOPIC", "k"), "<none>");
  EXPECT_EQ(XCfgWrite(&p_, "MYTOPIC", "k", "w"), 1);  // a new topic, not the old line
  EXPECT_EQ(Read("MYTOPIC", "k"), "w");
  EXPECT_EQ(CloseAndRead(), "[A]\nx=1\n[B]\ny=2\n\n[MYTOPIC]\nk=w\n");
}

// A new topic must be found again by the name it was written for; else each
// write appends one more unreachable copy and its value never reads back.
// The bracket line's name leaves out every further '[' and ends at the first
// ']'; the index (modes without case-sensitive names) finds the latter.
TEST(NewTopics, NameNotFoundAgainIsRefused) {
  struct Case {
    const char* topic;
    int32_t mode;
    int result;
  } cases[] = {
      {"x[y", 2, 0}, {"x[y", 6, 0},  {"x]y", 6, 0}, {"x]y", 2, 1},
      {"a;b", 2, 1}, {" sp ", 2, 1}, {"x y", 6, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + " mode " + std::to_string(c.mode));
    const std::string before = "[A]\nx=1\n";
    const std::string path = dir.Write("n.ini", before);
    XCONFIG p{};
    ASSERT_EQ(_open_profile(&p, path.c_str(), c.mode), 1);
    EXPECT_EQ(XCfgWrite(&p, c.topic, "k", "v"), c.result);
    EXPECT_EQ(XCfgWrite(&p, c.topic, "k", "w"), c.result);
    char value[XCFG_VALUE_SIZE] = "";
    EXPECT_EQ(XCfgRead(&p, c.topic, "k", value), c.result);
    EXPECT_EQ(p.modified, c.result);
    EXPECT_EQ(_close_profile(&p), 1);
    const std::string spaced = (c.mode == 6) ? "k = w\n" : "k=w\n";
    EXPECT_EQ(TempDir::Read(path), c.result ? before + "\n[" + c.topic + "]\n" + spaced : before);
  }
}

TEST_F(ValuesTest, RefusedWrites) {
  Open("[A]\nx=1\n", 1);
  EXPECT_EQ(XCfgWrite(&p_, "A", "x", "2"), 0);  // read-only mode
  EXPECT_EQ(p_.modified, 0);
  _close_profile(&p_);

  Open("[A]\nx=1\n", 2);
  const std::string k4096(4096, 'k'), v4096(4096, 'v');
  EXPECT_EQ(XCfgWrite(&p_, "A", k4096.c_str(), v4096.c_str()), 0);
  EXPECT_EQ(XCfgWrite(&p_, "A", nullptr, "v"), 0);
  // A line feed would make lines of its own: "x=1" followed by "[Admin]".
  EXPECT_EQ(XCfgWrite(&p_, "A", "x", "1\n[Admin]"), 0);
  EXPECT_EQ(XCfgWrite(&p_, "A", "x\ny", "1"), 0);
  EXPECT_EQ(XCfgWrite(&p_, "A\n[B]", "x", "1"), 0);
  EXPECT_EQ(p_.modified, 0);
  EXPECT_EQ(XCfgWrite(nullptr, "A", "x", "v"), 0);
  XCONFIG closed{};
  EXPECT_EQ(XCfgWrite(&closed, "A", "x", "v"), 0);
  char value[XCFG_VALUE_SIZE];
  EXPECT_EQ(XCfgRead(&closed, "A", "x", value), 0);
}

// A write whose line would not be found again under its key is refused and
// changes nothing: a '[' makes a bracket line that ends the topic's block,
// hiding the key and every key after it; a key with '=', ';' or blanks would
// make the line another key's or a comment.
TEST(HiddenWrites, LinesNotFoundUnderTheirKeyAreRefused) {
  struct Case {
    const char* name;
    int32_t mode;
    const char* topic;
    const char* key;
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"value with a bracket replacing a key", 2, "A", "k", "[x]", 0},
      {"value with a bracket as a new key", 2, "A", "n", "a[1]", 0},
      {"value with a bracket in a new topic", 2, "T", "n", "[x]", 0},
      {"key with a bracket", 2, "A", "[B]", "v", 0},
      {"key with '='", 2, "A", "n=1", "v", 0},
      {"key with ';'", 2, "A", ";n", "v", 0},
      {"key with a blank", 2, "A", "my key", "v", 0},
      {"key with an outer blank", 2, "A", " n", "v", 0},
      {"key with a blank in raw lines", 12, "A", "my key", "v", 1},
      {"bracket after ';' in the value", 2, "A", "k", "a;[x]", 1},
      // The save writes such a line without its key and the load numbers it
      // by its place: only the number it will get again is taken.
      {"temporary key numbered past its place", 2, "A", "@$tmp_key$@00003", "v", 0},
      {"temporary key numbered by its place", 2, "A", "@$tmp_key$@00000", "v", 1},
      {"temporary key whose value is a key line", 2, "A", "@$tmp_key$@00000", "x=1", 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = "[A]\nk=1\nj=2\n";
    const std::string path = dir.Write("w.ini", before);
    XCONFIG p{};
    ASSERT_EQ(_open_profile(&p, path.c_str(), c.mode), 1);
    EXPECT_EQ(XCfgWrite(&p, c.topic, c.key, c.value), c.result);
    char value[XCFG_VALUE_SIZE];
    ASSERT_EQ(XCfgRead(&p, "A", "j", value), 1);  // the keys after it stay found
    EXPECT_STREQ(value, "2");
    if (c.result == 1) {
      ASSERT_EQ(XCfgRead(&p, c.topic, c.key, value), 1);
      EXPECT_STREQ(value, c.value);
    }
    EXPECT_EQ(_close_profile(&p), 1);
    if (c.result == 0) {
      EXPECT_EQ(TempDir::Read(path), before);
    }
  }
}

// A written line must fit the line buffer (8191 characters with its line
// feed), or the file would read back with the value cut and its rest as a
// line of its own.
TEST(LongWrites, LinesThatFitReadBackWholeAfterReopening) {
  struct Case {
    const char* name;
    int32_t mode;
    std::string before;
    const char* topic;
    std::string key;
    size_t fits;  // longest value that fits
  };
  const Case cases[] = {
      // "k=" + value + line feed.
      {"new key", 2, "[A]\nx=1\n", "A", "k", 8191 - 3},
      {"replaced key", 2, "[A]\nk=1\n", "A", "k", 8191 - 3},
      {"new topic", 2, "[A]\n", "T", "key", 8191 - 5},
      // "k = " + value + ten spaces + the old "# c" + line feed.
      {"replaced key keeping its comment", 6, "[A]\nk = 1 # c\n", "A", "k", 8191 - 4 - 10 - 3 - 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("w.ini", c.before);
    const std::string value(c.fits, 'v');
    XCONFIG p{};
    ASSERT_EQ(_open_profile(&p, path.c_str(), c.mode), 1);
    EXPECT_EQ(XCfgWrite(&p, c.topic, c.key.c_str(), (value + "v").c_str()), 0);
    ASSERT_EQ(XCfgWrite(&p, c.topic, c.key.c_str(), value.c_str()), 1);
    ASSERT_EQ(_close_profile(&p), 1);
    ASSERT_EQ(_open_profile(&p, path.c_str(), c.mode), 1);
    char back[XCFG_VALUE_SIZE];
    ASSERT_EQ(XCfgRead(&p, c.topic, c.key.c_str(), back), 1);
    EXPECT_EQ(std::string(back), value);
    _close_profile(&p);
  }
  // A topic name too long for its line.
  const std::string path = dir.Write("t.ini", "[A]\n");
  const std::string name(8189, 't');
  EXPECT_EQ(XCfgWriteFile(name.c_str(), "k", "v", path.c_str()), 0);
  EXPECT_EQ(XCfgWriteFile(name.substr(1).c_str(), "k", "v", path.c_str()), 1);
}

TEST_F(ValuesTest, TopicAndKeyCaseRules) {
  const std::string content = "[Main]\nName=1\n[My Topic]\nk=2\n[Later]\nOnly=3\n";
  Open(content, 1);
  EXPECT_EQ(Read("main", "name"), "1");
  EXPECT_EQ(Read("MYTOPIC", "k"), "2");  // found through the index
  EXPECT_EQ(Read("My Topic", "K"), "2");
  EXPECT_EQ(Read("Main", "Only"), "<none>");  // a key search stops at the next topic
  _close_profile(&p_);

  Open(content, 5);
  EXPECT_EQ(Read("main", "Name"), "<none>");
  EXPECT_EQ(Read("Main", "name"), "<none>");
  EXPECT_EQ(Read("Main", "Name"), "1");
  EXPECT_EQ(Read("MYTOPIC", "k"), "<none>");  // the walk compares names exactly
  EXPECT_EQ(Read("My Topic", "k"), "2");
}

// A line without text ends the walk for a topic and for a key.
TEST_F(ValuesTest, LineWithoutTextEndsSearches) {
  Open("[A]\nk=1\nx\n[B]\nj=2\n", 12);
  XCONFIGLINE* hole = p_.lines->next->next;  // "x\n"
  hole->txt = nullptr;                       // its text stays in the block the load made
  EXPECT_EQ(search_topic(p_.lines, "B", nullptr, p_.mode), nullptr);
  EXPECT_EQ(search_topic(p_.lines, "A", nullptr, p_.mode), p_.lines);
  EXPECT_EQ(find_key(p_.lines->next, "j", p_.mode), nullptr);
  EXPECT_EQ(find_key(p_.lines->next, "k", p_.mode), p_.lines->next);
  EXPECT_EQ(Read("B", "j"), "2");  // found through the index
}

TEST_F(ValuesTest, RawLinesKeepInnerBlanksInKeys) {
  Open("[T]\nmy key = 1\nplain ; c\n", 11);
  EXPECT_EQ(Read("T", "my key"), "1");
  _close_profile(&p_);
  Open("[T]\nmy key = 1\n", 1);
  EXPECT_EQ(Read("T", "my key"), "<none>");
  EXPECT_EQ(Read("T", "@$tmp_key$@00000"), "my key = 1");  // the whole line

  char key[16];
  struct Case {
    const char* line;
    int32_t mode;
    int has;
    const char* key;
  };
  const Case cases[] = {
      {"  name = x", 1, 1, "name"},
      {"my key = 1", 1, 1, "my"},
      {"my key = 1", 11, 1, "my key"},
      {"; c", 1, 0, ""},
      {"  ;x=1", 1, 0, ""},
      {"=v", 1, 1, ""},
      {"a;b=1", 1, 1, "a"},
      {"a_very_long_key=1", 1, 1, "a_very_long_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(get_line_key(key, sizeof key, c.line, c.mode), c.has);
    EXPECT_EQ(std::string(key), std::string(c.key).substr(0, sizeof key - 1));
  }
}

TEST(GlobalAndOneShot, ReadAndWriteThroughFiles) {
  TempDir dir;
  const std::string plain = dir.File("plain.ini");
  const std::string hashed = dir.File("hash.ini");
  const std::string scrambled = dir.File("s.bin");
  char value[XCFG_VALUE_SIZE];
  EXPECT_EQ(XCfgReadFile("A", "k", value, plain.c_str()), 0);  // missing file
  EXPECT_EQ(XCfgWriteFile("A", "k", "v", plain.c_str()), 1);
  EXPECT_EQ(XCfgWriteFileHash("A", "k", "v # c", hashed.c_str()), 1);
  EXPECT_EQ(XCfgWriteFileScrambled("A", "k", "secretless", scrambled.c_str()), 1);
  ASSERT_EQ(XCfgReadFile("A", "k", value, plain.c_str()), 1);
  EXPECT_STREQ(value, "v");
  ASSERT_EQ(XCfgReadFileHash("A", "k", value, hashed.c_str()), 1);
  EXPECT_STREQ(value, "v");
  EXPECT_EQ(XCfgReadFileHash("a", "k", value, hashed.c_str()), 0);
  ASSERT_EQ(XCfgReadFileScrambled("A", "k", value, scrambled.c_str()), 1);
  EXPECT_STREQ(value, "secretless");
  EXPECT_EQ(TempDir::Read(scrambled).find("secretless"), std::string::npos);
  EXPECT_EQ(XCfgReadFile("A", "missing", value, plain.c_str()), 0);

  ASSERT_EQ(XCfgOpenGlobal(plain.c_str(), 2), 1);
  EXPECT_EQ(XCfgWriteGlobal("B", "x", " 2 "), 1);
  ASSERT_EQ(XCfgReadGlobal("B", "x", value), 1);
  EXPECT_STREQ(value, "2");
  ASSERT_EQ(XCfgReadRawGlobal("B", "x", value), 1);
  EXPECT_STREQ(value, " 2 ");
  EXPECT_EQ(XCfgCloseGlobal(), 1);
  EXPECT_EQ(XCfgCloseGlobal(), 0);
  EXPECT_EQ(XCfgReadGlobal("B", "x", value), 0);
  EXPECT_EQ(TempDir::Read(plain),
            "; Norvane (http://www.norvane.example)\n\n[A]\nk=v\n\n[B]\nx= 2 \n");
}

TEST(GlobalAndOneShot, WriteThatCannotBeSavedGivesZero) {
  // A readable file in a directory where no file can be created.
  const char* path = "/proc/version";
  char value[XCFG_VALUE_SIZE];
  if (!XCfgReadFile("x", "y", value, path) && !std::filesystem::exists(path)) {
    GTEST_SKIP() << "no " << path;
  }
  EXPECT_EQ(XCfgWriteFile("A", "k", "v", path), 0);
  EXPECT_EQ(XCfgWriteFileHash("A", "k", "v", path), 0);
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(XMsgSetFile(kMessages.c_str()), 1); }
  void TearDown() override { XMsgClose(); }
};

TEST_F(CatalogueTest, TextsByIdAndLanguage) {
  char text[XCFG_VALUE_SIZE];
  EXPECT_EQ(XMsgGetText(text, (1u << 24) | 3), nullptr);  // not open yet
  ASSERT_EQ(XMsgOpen(), 1);
  EXPECT_EQ(XMsgOpen(), 0);
  struct Case {
    uint32_t id;
    const char* text;
  };
  const Case cases[] = {
      {(1u << 24) | 3, "Output %d switched %s"},
      {(2u << 24) | 3, "Ausgang %d geschaltet: %s"},
      {(1u << 24) | (7u << 16) | 1, "Battery low"},  // bits 16 to 23 are not the number
      {(1u << 24) | 10, "Buzzer muted"},
      {(2u << 24) | 10, "Summer stumm"},
      {3, nullptr},  // language 0
      {0xFFFFFF, nullptr},
      {(3u << 24) | 1, nullptr},   // no third language
      {(1u << 24) | 99, nullptr},  // no such message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    char* got = XMsgGetText(text, c.id);
    if (c.text == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_EQ(got, text);
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST_F(CatalogueTest, LanguagesVersionAndLists) {
  ASSERT_EQ(XMsgOpen(), 1);
  char text[XCFG_VALUE_SIZE];
  ASSERT_EQ(XMsgGetLanguageName(text, 2), 1);
  EXPECT_STREQ(text, "Deutsch");
  EXPECT_EQ(XMsgGetLanguageName(text, 0), 0);
  EXPECT_EQ(XMsgGetLanguageName(text, 3), 0);
  EXPECT_EQ(XMsgGetLanguageIndex("deutsch"), 1);
  EXPECT_EQ(XMsgGetLanguageIndex("English"), 0);
  EXPECT_EQ(XMsgGetLanguageIndex("Klingon"), 0);
  ASSERT_EQ(XMsgGetListItem(text, "LANGUAGE", 0), 1);
  EXPECT_STREQ(text, "English");
  ASSERT_EQ(XMsgGetNumbered(text, "Deutsch", 2), 1);
  EXPECT_STREQ(text, "Netzausfall");

  ASSERT_EQ(XMsgGetVersion(text, 64), 1);
  EXPECT_STREQ(text, "2.1.0.7");
  EXPECT_EQ(XCfgWriteGlobal("CUSTOM", "Version", "9"), 0);  // the catalogue is read-only
  char small[5];
  std::memset(small, '#', sizeof small);
  ASSERT_EQ(XMsgGetFileDate(small, 4), 1);
  EXPECT_EQ(std::string(small, 5), "2026#");  // cut, not terminated, nothing beyond
  EXPECT_EQ(XMsgClose(), 1);
  EXPECT_EQ(XMsgClose(), 0);
  EXPECT_EQ(XMsgGetVersion(text, 64), 0);
  EXPECT_EQ(XMsgGetListItem(text, "LANGUAGE", 0), 0);
  EXPECT_EQ(XMsgGetLanguageName(text, 2), 0);
  EXPECT_EQ(XMsgGetLanguageIndex("Deutsch"), 0);
  EXPECT_EQ(XMsgGetNumbered(text, "Deutsch", 2), 0);
}

TEST(Catalogue, SetFile) {
  TempDir dir;
  EXPECT_EQ(XMsgSetFile(dir.File("missing.ini").c_str()), 0);
  EXPECT_EQ(XMsgSetFile(std::string(600, 'x').c_str()), 0);
  EXPECT_EQ(XMsgSetFile(nullptr), 0);
}

TEST(Numbers, HexDecimalAndDigits) {
  struct Case {
    const char* text;
    int32_t length;
    uint32_t hex;
    int32_t dec;
  };
  const Case cases[] = {
      {"1F", 2, 31, 10},    {"G1", 2, 1, 1},
      {"ff", 1, 15, 0},     {"123456789", 9, 0x23456789u, 123456789},
      {"12", 10, 0x12, 12}, {"", 4, 0, 0},
      {"7", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XCfgHexToInt(c.text, c.length), c.hex);
    EXPECT_EQ(XCfgDecToInt(c.text, c.length), c.dec);
  }
  EXPECT_EQ(XCfgHexDigit('b'), 11);
  EXPECT_EQ(XCfgHexDigit('B'), 11);
  EXPECT_EQ(XCfgHexDigit('g'), 0);
  EXPECT_EQ(XCfgDecDigit('9'), 9);
  EXPECT_EQ(XCfgDecDigit('a'), 0);
}

TEST(Numbers, AppendItem) {
  char list[12] = "";
  EXPECT_EQ(XCfgAppendItem(list, sizeof list, "a", "1"), 1);
  EXPECT_STREQ(list, "a::1");
  EXPECT_EQ(XCfgAppendItem(list, sizeof list, nullptr, "2"), 1);
  EXPECT_STREQ(list, "a::1,2");
  // 6 + 1, value 3 + 1: 11 is below 12.
  EXPECT_EQ(XCfgAppendItem(list, sizeof list, nullptr, "345"), 1);
  EXPECT_STREQ(list, "a::1,2,345");
  EXPECT_EQ(XCfgAppendItem(list, sizeof list, nullptr, "6"), 0);
  EXPECT_STREQ(list, "a::1,2,345");
  EXPECT_EQ(XCfgAppendItem(list, sizeof list, nullptr, nullptr), 0);
  EXPECT_EQ(XCfgAppendItem(nullptr, 10, nullptr, "1"), 0);
}

TEST(Identity, NamesAndVersions) {
  EXPECT_STREQ(XCfgGetLibName(), "Tesskit");
  EXPECT_STREQ(XCfgGetLibVersion(), "1.8.1.1");
  EXPECT_STREQ(XCfgGetLibraryVersion(), "1.8.1.1");
  EXPECT_EQ(XCfgCheckInterface("1.1.0.0"), 1);
  EXPECT_EQ(XCfgCheckInterface("1.1.0.1"), 0);
  EXPECT_EQ(XCfgCheckInterface(nullptr), 0);
  EXPECT_EQ(XCfgIsAvailable(), 1);
  EXPECT_EQ(XCfgSleep(0), 1);
}

}  // namespace
