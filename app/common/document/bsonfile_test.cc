#include "app/common/document/bsonfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/document/bsontest_util.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace quorvi {
namespace {

using testing::parseJSON;
using testing::TempDir;
namespace fs = std::filesystem;

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs the body with the working directory (or standard input) switched,
// restoring it afterwards.
class CwdSwitch {
 public:
  // The initializer must save the old directory before the body changes it.
  explicit CwdSwitch(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~CwdSwitch() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class StdinSwitch {
 public:
  // The duplicate keeps the real standard input open while descriptor 0 points to the file.
  explicit StdinSwitch(const std::string& path) : saved_(::dup(0)) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    ::close(fd);
  }
  ~StdinSwitch() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(LoadFileTest, ReadsWholeFilesAndRefusesEmptyOrMissingOnes) {
  TempDir dir;
  // The explicit length 4 keeps the zero byte in the middle; without it the string would end after
  // "ab".
  std::string path = dir.Write("f.txt", std::string("ab\0c", 4));
  char* buffer = nullptr;
  int length = 0;
  ASSERT_TRUE(loadFile(path, &buffer, &length).ok());
  EXPECT_EQ(4, length);
  // Five bytes are compared for a length of 4: the last is the terminator that loadFile adds and
  // does not count.
  EXPECT_EQ(0, std::memcmp(buffer, "ab\0c\0", 5));  // NUL after the content
  std::free(buffer);
  ASSERT_TRUE(loadFile(path, &buffer, nullptr).ok());
  std::free(buffer);

  // The cases fail at different points but must give the same message: the missing file and the
  // path below a file cannot be opened, the empty file has size 0, and a directory has no content
  // to read.
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty", dir.Write("empty", "")},
      {"missing", dir.File("missing")},
      {"directory", dir.path()},
      {"below a file", path + "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A non-null marker shows that loadFile itself sets the pointer to null on failure; it is not
    // dereferenced or freed.
    buffer = reinterpret_cast<char*>(1);
    Status s = loadFile(c.path, &buffer, &length);
    EXPECT_EQ("Failed: Load file: " + c.path, s.toString());
    EXPECT_EQ(nullptr, buffer);
  }
  EXPECT_EQ("Invalid argument: Load file: target pointer",
            loadFile(path, nullptr, &length).toString());
}

TEST(LoadJSONTest, FirstDocumentOrTheNamedFailure) {
  TempDir dir;
  BSONObject target = parseJSON(R"({"keep": 1})");

  ASSERT_TRUE(loadJSON(dir.Write("two.json", R"({"a": 1} {"b": 2})"), &target).ok());
  EXPECT_EQ(1, target.getInt32("a", 0));
  EXPECT_FALSE(target.has("b"));
  EXPECT_TRUE(target.marker());
  ASSERT_TRUE(
      loadJSON(dir.Write("ext.json", R"({"t": {"$date": {"$numberLong": "5000"}}})"), &target)
          .ok());
  EXPECT_EQ(5, target.getTime("t", 0));

  BSONObject keep = parseJSON(R"({"keep": 1})");
  target = keep;
  std::string blanks = dir.Write("blank.json", "  \n\t ");
  EXPECT_EQ("Failed: " + blanks + "is empty", loadJSON(blanks, &target).toString());
  std::string empty = dir.Write("empty.json", "");
  EXPECT_EQ("Failed: " + empty + "is empty", loadJSON(empty, &target).toString());

  struct Case {
    const char* what;
    std::string path;
  } failures[] = {
      {"syntax error", dir.Write("bad.json", R"({"a": 1,, })")},
      {"truncated", dir.Write("cut.json", R"({"a": {"b": [1, 2)")},
      {"not an object", dir.Write("num.json", "42")},
      {"binary junk", dir.Write("junk.json", std::string("\x00\xff\xfe{", 4))},
      {"missing", dir.File("missing.json")},
      {"directory", dir.path()},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    Status s = loadJSON(c.path, &target);
    EXPECT_TRUE(s.isFailed());
    std::string text = s.toString();
    // Which of the two messages appears depends on how the reader fails, so either is accepted;
    // rfind with position 0 tests for a prefix. The reason after the colon is left open.
    EXPECT_TRUE(text.rfind("Failed: Failed to open " + c.path + ": ", 0) == 0 ||
                text == "Failed: " + c.path + "is empty")
        << text;
    EXPECT_TRUE(target == keep);
  }

  EXPECT_EQ("Invalid argument: loadJSON: target pointer", loadJSON(blanks, nullptr).toString());
}

// libbson's JSON reader keys some extended forms inside arrays with an
// uninitialised byte; such a document is refused with the member it stands
// at, from a file and from text alike, and the target keeps its document.
TEST(LoadJSONTest, RefusesArrayMembersNotKeyedByTheirIndex) {
  TempDir dir;
  const BSONObject keep = parseJSON(R"({"keep": 1})");
  const std::string kPointer = R"({"$dbPointer": {"$ref": "c", "$id": {"$oid": ")"
                               R"(57e193d7a9cc81b4027498b5"}}})";
  struct Case {
    std::string json;
    const char* member;
  } cases[] = {
      {R"({"k5": [{"$code": "x", "$scope": {"a": 1}}]})", "k5.0"},
      {R"({"k": [1, {"$code": "x"}]})", "k.1"},
      {R"({"k": [)" + kPointer + "]}", "k.0"},
      {R"({"a": {"b": [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, {"$code": "y"}]]}})", "a.b.0.10"},
      // A top-level array, which the reader takes as a document.
      {"\n [" + kPointer + "]", "0"},
      {R"([1, [{"$code": "x"}]])", "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string path = dir.Write("code.json", c.json);
    BSONObject target = keep;
    const std::string reason =
        std::string("array member ") + c.member + " is not keyed by its index";
    // The stray byte is whatever memory held. Mostly it is a wrong key and
    // the document is refused with the member; now and then the reader
    // itself refuses the member ("Error storing ..."); and when the byte
    // happens to be the right digit the document is sound and loads. What
    // never happens is a document kept with a wrong key.
    const auto sound = [&reason, &c](const std::string& text, const std::string& prefix,
                                     const BSONObject& loaded) {
      if (text == "OK") return loaded.has(c.member);
      return text == prefix + reason ||
             (text.rfind(prefix + "Error ", 0) == 0 && text.find(reason) == std::string::npos);
    };
    const std::string fromFile = loadJSON(path, &target).toString();
    EXPECT_TRUE(sound(fromFile, "Failed: Failed to open " + path + ": ", target)) << fromFile;
    if (fromFile != "OK") {
      EXPECT_TRUE(target == keep);
    }
    BSONBuilder builder;
    const std::string fromText = builder.fromJSON(c.json.c_str()).toString();
    EXPECT_TRUE(
        sound(fromText, "Failed: ", builder.isNull() ? BSONObject() : builder.toObject(false)))
        << fromText;
    if (fromText != "OK") {
      EXPECT_TRUE(builder.isNull());
    }
  }
  // The same forms outside arrays, and arrays of every other kind, load.
  BSONObject target;
  ASSERT_TRUE(loadJSON(dir.Write("fine.json", R"({"c": {"$code": "x"}, "p": )" + kPointer +
                                                  R"(, "a": [[], [1, [2, {"0": 3}]], {"$oid": )"
                                                  R"("57e193d7a9cc81b4027498b5"}]})"),
                       &target)
                  .ok());
  EXPECT_EQ(3, target.getInt32("a.1.1.1.0", 0));
  ASSERT_TRUE(loadJSON(dir.Write("array.json", " [7, [8]]"), &target).ok());
  EXPECT_EQ(8, target.getInt32("1.0", 0));
}

TEST(LoadJSONTest, DashReadsStandardInput) {
  TempDir dir;
  std::string path = dir.Write("in.json", R"({"from": "stdin"})");
  BSONObject target;
  {
    StdinSwitch in(path);
    ASSERT_TRUE(loadJSON("-", &target).ok());
  }
  EXPECT_EQ("stdin", target.getString("from", std::string()));
}

TEST(LoadBSONTest, WholeDocumentsOnly) {
  TempDir dir;
  BSONObject doc = parseJSON(R"({"a": 1, "s": "x"})");
  std::string bytes(reinterpret_cast<const char*>(doc.data()), doc.size());
  BSONObject target;
  ASSERT_TRUE(loadBSON(dir.Write("ok.bson", bytes), &target).ok());
  EXPECT_TRUE(target == doc);

  BSONObject keep = parseJSON(R"({"keep": 1})");
  // The length prefix is little-endian, so adding 1 to byte 0 makes the 21-byte document claim 22.
  std::string longer = bytes;
  longer[0] = static_cast<char>(longer[0] + 1);
  std::string corrupt = bytes;
  corrupt[4] = 0x02;  // "a" now claims to be a string of 1 byte without NUL
  // The last two cases fail in loadFile, before any BSON is looked at, hence their different
  // message. The rest reach the builder; one extra byte after a sound document is refused there,
  // as the file must be used up exactly.
  struct Case {
    const char* what;
    std::string path;
    std::string expected;
  } cases[] = {
      {"prefix one more than size", dir.Write("long.bson", longer),
       "Failed: bsonBuilder: fromData"},
      {"truncated", dir.Write("cut.bson", bytes.substr(0, bytes.size() - 3)),
       "Failed: bsonBuilder: fromData"},
      {"trailing bytes", dir.Write("tail.bson", bytes + "x"), "Failed: bsonBuilder: fromData"},
      {"corrupt element", dir.Write("bad.bson", corrupt), "Failed: bsonBuilder: fromData"},
      {"json text", dir.Write("text.bson", R"({"a": 1})"), "Failed: bsonBuilder: fromData"},
      {"empty", dir.Write("empty.bson", ""), "Failed: Load file: " + dir.File("empty.bson")},
      {"missing", dir.File("none.bson"), "Failed: Load file: " + dir.File("none.bson")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target = keep;
    EXPECT_EQ(c.expected, loadBSON(c.path, &target).toString());
    EXPECT_TRUE(target == keep);
  }
  EXPECT_EQ("Invalid argument: loadBSON: target pointer",
            loadBSON(dir.File("ok.bson"), nullptr).toString());
}

TEST(LoadTest, NoByteSequenceBreaksTheLoaders) {
  // Every cut and every single-byte change of a small document: each load
  // either fails or yields a document that reads back whole.
  TempDir dir;
  BSONObject doc = parseJSON(R"({"a": {"b": [1, "two", 3.5]}, "s": "text", "t": true})");
  const std::string bson(reinterpret_cast<const char*>(doc.data()), doc.size());
  const std::string json = doc.toJSON();
  // Success is not asserted either way, because a changed number byte still makes a valid
  // document. What counts is that reading a loaded one, nested path included, gets through.
  auto check = [&dir](const std::string& name, const std::string& content, bool asJson) {
    std::string path = dir.Write(name, content);
    BSONObject target;
    Status s = asJson ? loadJSON(path, &target) : loadBSON(path, &target);
    if (s.ok()) {
      EXPECT_FALSE(target.isNull());
      (void)target.toString(true, true);
      (void)target.toJSON();
      (void)target.getString("a.b.1", "");
    }
  };
  for (size_t n = 0; n <= bson.size(); ++n) check("cut.bson", bson.substr(0, n), false);
  for (size_t n = 0; n <= json.size(); ++n) check("cut.json", json.substr(0, n), true);
  for (size_t i = 0; i < bson.size(); ++i) {
    // The values sit at the edges of a byte, both signed and unsigned. With 66 bytes of BSON that
    // makes 330 loads, some of them unchanged because the byte already had the value.
    for (int v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
      std::string m = bson;
      m[i] = static_cast<char>(v);
      check("flip.bson", m, false);
    }
  }
}

TEST(SaveTest, SavesAtomicallyWithOnlyTheTargetLeft) {
  TempDir dir;
  std::string target = dir.File("config.json");
  dir.Write("config.json", "old");
  // 0644 differs from the 0600 a new file gets, so a lost mode would show below.
  ASSERT_EQ(0, ::chmod(target.c_str(), 0644));
  BSONObject doc = parseJSON(R"({"name": "unit", "n": [1, 2]})");
  ASSERT_TRUE(saveJSON(target, doc).ok());
  EXPECT_EQ(doc.toJSON(), TempDir::Read(target));
  EXPECT_EQ((std::set<std::string>{"config.json"}), Listing(dir.path()));

  // The saved file keeps the old one's mode; a new file is the saver's alone.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(0, ::stat(target.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);

  BSONObject back;
  ASSERT_TRUE(loadJSON(target, &back).ok());
  EXPECT_TRUE(back == doc);

  std::string raw = dir.File("doc.bson");
  ASSERT_TRUE(saveBSON(raw, doc).ok());
  ASSERT_EQ(0, ::stat(raw.c_str(), &st));
  // A new file is created with 0600 less whatever the umask removes; for a mask of 022 that is
  // still 0600.
  EXPECT_EQ(0600 & ~mask, st.st_mode & 0777);
  ASSERT_TRUE(loadBSON(raw, &back).ok());
  EXPECT_TRUE(back == doc);
  // An empty document is still a document: its length 5 in four bytes and the closing 0. Only an
  // object without one is refused.
  ASSERT_TRUE(saveBSON(raw, parseJSON("{}")).ok());
  EXPECT_EQ(std::string("\x05\0\0\0\0", 5), TempDir::Read(raw));
  EXPECT_TRUE(saveBSON(raw, BSONObject()).isInvalidArgument());
  EXPECT_EQ((std::set<std::string>{"config.json", "doc.bson"}), Listing(dir.path()));
}

// A configuration reached through the saver's own link is saved where the
// link points, with the temporary file beside it; the link stays.
TEST(SaveTest, SavesThroughTheSaversOwnLink) {
  TempDir dir;
  ASSERT_EQ(0, ::mkdir(dir.File("etc").c_str(), 0700));
  const std::string real = dir.Write("etc/config.json", "old");
  const std::string link = dir.File("config.json");
  ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));
  BSONObject doc = parseJSON(R"({"a": 1})");
  ASSERT_TRUE(saveJSON(link, doc).ok());
  EXPECT_EQ(doc.toJSON(), TempDir::Read(real));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether it had been
  // replaced by a file.
  ASSERT_EQ(0, ::lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ((std::set<std::string>{"config.json"}), Listing(dir.File("etc")));
}

TEST(SaveTest, BareFileNameSavesIntoTheCurrentDirectory) {
  TempDir dir;
  // Declared after dir, so the old working directory is restored before the temporary one is
  // destroyed.
  CwdSwitch cwd(dir.path());
  ASSERT_TRUE(saveJSON("bare.json", parseJSON(R"({"a": 1})")).ok());
  EXPECT_EQ((std::set<std::string>{"bare.json"}), Listing(dir.path()));
  EXPECT_EQ(R"({ "a" : 1 })", TempDir::Read(dir.File("bare.json")));
}

// Names are random: files another user made in advance under names a save
// could pick by the clock (every numbered name of this second and the
// next) neither stop a save nor are touched by it.
TEST(SaveTest, PreparedNamesNeitherStopASaveNorAreTouched) {
  TempDir dir;
  const time_t now = std::time(nullptr);
  std::set<std::string> expected;
  for (time_t t = now; t <= now + 1; ++t) {
    const std::string second = std::to_string(static_cast<long long>(t));
    for (int i = 0; i < 1000; ++i) {
      const std::string name = second + (i == 0 ? "" : "-" + std::to_string(i)) + ".json";
      dir.Write(name, "busy");
      expected.insert(name);
    }
  }
  BSONObject first = parseJSON(R"({"who": "first"})");
  BSONObject second = parseJSON(R"({"who": "second"})");
  ASSERT_TRUE(saveJSON(dir.File("one.json"), first).ok());
  ASSERT_TRUE(saveBSON(dir.File("two.bson"), second).ok());
  EXPECT_EQ(first.toJSON(), TempDir::Read(dir.File("one.json")));
  BSONObject back;
  ASSERT_TRUE(loadBSON(dir.File("two.bson"), &back).ok());
  EXPECT_TRUE(back == second);
  for (const std::string& name : expected) ASSERT_EQ("busy", TempDir::Read(dir.File(name)));
  expected.insert("one.json");
  expected.insert("two.bson");
  EXPECT_EQ(expected, Listing(dir.path()));
}

// A save removes the temporary files of its own naming that killed saves
// left, once they are older than any save takes; nothing else.
TEST(SaveTest, RemovesStaleTemporariesOfItsOwnFile) {
  TempDir dir;
  const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  const char* kOld[] = {"config.json.tmpAbC123", "config.json.tmp000000", "other.json.tmpAbC123",
                        "1700000000.json"};
  for (const char* name : kOld) {
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.Write(name, "left").c_str(), hourAgo, 0)) << name;
  }
  dir.Write("config.json.tmpXyZ789", "a save under way");
  ASSERT_TRUE(saveJSON(dir.File("config.json"), parseJSON(R"({"a": 1})")).ok());
  EXPECT_EQ((std::set<std::string>{"config.json", "config.json.tmpXyZ789", "other.json.tmpAbC123",
                                   "1700000000.json"}),
            Listing(dir.path()));
  // Also beside a file saved through the saver's own link, and after a
  // failed save.
  ASSERT_EQ(0, ::mkdir(dir.File("etc").c_str(), 0700));
  ASSERT_EQ(0, ::symlink("etc/real.bson", dir.File("link.bson").c_str()));
  ASSERT_EQ(
      0, ::utimensat(AT_FDCWD, dir.Write("etc/link.bson.tmpqwerty", "left").c_str(), hourAgo, 0));
  ASSERT_TRUE(saveBSON(dir.File("link.bson"), parseJSON(R"({"b": 2})")).ok());
  EXPECT_EQ((std::set<std::string>{"real.bson"}), Listing(dir.File("etc")));
  ASSERT_EQ(0, ::mkdir(dir.File("etc/full").c_str(), 0700));
  dir.Write("etc/full/inner", "x");
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.Write("etc/full.tmpqwerty", "left").c_str(), hourAgo, 0));
  EXPECT_TRUE(saveJSON(dir.File("etc/full"), parseJSON("{}")).isFailed());
  EXPECT_EQ((std::set<std::string>{"full", "real.bson"}), Listing(dir.File("etc")));
}

TEST(SaveTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  std::string file = dir.Write("plain", "content");
  fs::create_directory(dir.File("full"));
  dir.Write("full/inner", "x");
  BSONObject doc = parseJSON(R"({"a": 1})");

  // The first two cases stop before a temporary file exists. The third creates one beside "full"
  // and fails only at the rename, since a file cannot replace a directory, so it is the one that
  // tests the removal.
  struct Case {
    const char* what;
    std::string target;
    std::string expected;
  } cases[] = {
      {"missing directory", dir.File("nodir/x.json"),
       std::string("Failed: Create temp file ") + std::strerror(ENOENT)},
      {"below a regular file", file + "/x.json",
       std::string("Failed: Create temp file ") + std::strerror(ENOTDIR)},
      {"rename onto a non-empty directory", dir.File("full"),
       "Failed: Save file__\xc3\xa4\xc3\xa4 " + dir.File("full") + ": " + std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, saveJSON(c.target, doc).toString());
    EXPECT_EQ((std::set<std::string>{"plain", "full"}), Listing(dir.path()));
  }
  EXPECT_EQ("content", TempDir::Read(file));
  EXPECT_EQ("x", TempDir::Read(dir.File("full/inner")));
}

// What a save does in its directory, as inotify reports it: one line per
// event ("create NAME", "open NAME", "open ." for the directory itself,
// "close NAME", "from NAME", "to NAME").
class DirectoryEvents {
 public:
  // Non-blocking, so that take() ends when the queue is empty instead of waiting for another
  // event.
  explicit DirectoryEvents(const std::string& dir)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) {
      ::inotify_add_watch(fd_, dir.c_str(),
                          IN_CREATE | IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO);
    }
  }
  ~DirectoryEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Returns the events since the last call and uses them up; calling it and dropping the result
  // discards whatever the test itself caused.
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    // The kernel writes inotify_event structures straight into the buffer, which must therefore
    // have their alignment.
    alignas(struct inotify_event) char buf[8192];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const struct inotify_event* ev = reinterpret_cast<const struct inotify_event*>(p);
        // An event without a name concerns the watched directory itself. A name is padded with
        // zero bytes, which building the string from a C string cuts off.
        std::string name = ev->len > 0 ? std::string(ev->name) : std::string(".");
        const char* what = (ev->mask & IN_CREATE)        ? "create"
                           : (ev->mask & IN_OPEN)        ? "open"
                           : (ev->mask & IN_CLOSE_WRITE) ? "close"
                           : (ev->mask & IN_MOVED_FROM)  ? "from"
                                                         : "to";
        lines.push_back(std::string(what) + " " + name);
        // Events vary in size: len counts the name with its padding, so the next one starts right
        // after it.
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
    return lines;
  }

 private:
  int fd_;
};

// The temporary file sits beside the target under the target's name, ".tmp"
// and six random letters (no ".json" claim, a BSON save neither), and is
// renamed only after it is closed; then the save looks over the directory
// for stale temporaries.
TEST(SaveTest, TemporaryFileIsNamedAfterTheTargetAndRenamedAfterItIsClosed) {
  TempDir dir;
  DirectoryEvents events(dir.path());
  if (!events.ok()) GTEST_SKIP() << "no inotify here: " << std::strerror(errno);
  BSONObject doc = parseJSON(R"({"a": 1})");
  struct Case {
    const char* target;
    bool bson;
  } cases[] = {{"config.json", false}, {"config.json", false}, {"state.bson", true}};
  std::set<std::string> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    events.take();
    ASSERT_TRUE(
        (c.bson ? saveBSON(dir.File(c.target), doc) : saveJSON(dir.File(c.target), doc)).ok());
    const std::vector<std::string> seen = events.take();
    ASSERT_EQ(7u, seen.size()) << ::testing::PrintToString(seen);
    const std::string t = seen[0].substr(std::string("create ").size());
    const std::string stem = std::string(c.target) + ".tmp";
    EXPECT_TRUE(t.size() == stem.size() + 6 && t.compare(0, stem.size(), stem) == 0 &&
                std::all_of(t.begin() + stem.size(), t.end(), ::isalnum))
        << t;
    EXPECT_EQ((std::vector<std::string>{"create " + t, "open " + t, "open .", "close " + t,
                                        "from " + t, std::string("to ") + c.target, "open ."}),
              seen);
    names.insert(t);
  }
  EXPECT_EQ(3u, names.size());  // every save a name of its own
}

TEST(SaveTest, DirectoryThatCannotBeOpenedFailsAndRemovesTheTemporaryFile) {
  TempDir dir;
  std::string target = dir.Write("t.json", "old");
  BSONObject doc = parseJSON(R"({"a": 1})");
  // The temporary file takes the lowest free descriptor; a descriptor limit
  // just above it makes opening the directory fail, also for root.
  int lowest = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  struct rlimit old;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
  struct rlimit small = old;
  // The limit is one above the highest descriptor allowed. If the lowest free one is 3, the limit
  // is 4: the temporary file gets 3 and opening the directory fails with EMFILE.
  small.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &small));
  Status s = saveJSON(target, doc);
  ::setrlimit(RLIMIT_NOFILE, &old);
  // The old limit is back before this point, since Read and Listing need descriptors of their own.
  EXPECT_EQ("Failed: Open " + dir.path() + std::strerror(EMFILE), s.toString());
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_EQ((std::set<std::string>{"t.json"}), Listing(dir.path()));
}

TEST(SaveTest, ShortWriteFailsAndKeepsTheOldContent) {
  TempDir dir;
  std::string target = dir.Write("t.json", "old");
  std::string big(4096, 'x');
  Status s;
  {
    // Only 1024 of the 4096 bytes fit, so the write breaks off partway. The limit ends with the
    // block, before the files are read.
    testing::ScopedFileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    s = saveFile(target, big.data(), big.size());
  }
  EXPECT_EQ("Failed: Save file__ " + target + ": " + std::strerror(EFBIG), s.toString());
  EXPECT_EQ("old", TempDir::Read(target));
  EXPECT_EQ((std::set<std::string>{"t.json"}), Listing(dir.path()));
}

TEST(SaveTest, CorruptDocumentIsNotSavedAsEmptyText) {
  TempDir dir;
  std::string target = dir.Write("t.json", "old");
  // Bytes whose length frame is right but whose element runs past the end.
  static const uint8_t kBad[] = {13, 0, 0, 0, 2, 'k', 0, 100, 0, 0, 0, 0, 0};
  bson_t* view = bson_new();
  // bson_init_static checks the length 13 and the final 0 but not the elements, and it refers to
  // the bytes without copying them. The text at "k" claims 100 bytes, far beyond the end.
  ASSERT_TRUE(bson_init_static(view, kBad, sizeof(kBad)));
  BSONObject bad(shareDocument(view));
  EXPECT_FALSE(saveJSON(target, bad).ok());
  EXPECT_EQ("old", TempDir::Read(target));
}

// {"a": {"b": 1}} whose sub-document ends in 'x' instead of its 0 byte:
// libbson's validation and iterators pass it, its JSON writer cannot read it.
const uint8_t kOpenSubDocument[] = {20, 0,    0,   0, 3, 'a', 0, 12, 0,   0,
                                    0,  0x10, 'b', 0, 1, 0,   0, 0,  'x', 0};

// The lengths 20 and 12 are both right, so only a look at the last inner byte can find the damage.
// The test takes the bytes through the loader, validate() and the save in turn, and each has to
// refuse them.
TEST(CorruptNestingTest, RefusedAtLoadByValidationAndBySave) {
  TempDir dir;
  BSONObject keep = parseJSON(R"({"keep": 1})");
  BSONObject target = keep;
  std::string bytes(reinterpret_cast<const char*>(kOpenSubDocument), sizeof kOpenSubDocument);
  EXPECT_EQ("Failed: bsonBuilder: fromData",
            loadBSON(dir.Write("bad.bson", bytes), &target).toString());
  EXPECT_TRUE(target == keep);

  bson_t* view = bson_new();
  ASSERT_TRUE(bson_init_static(view, kOpenSubDocument, sizeof kOpenSubDocument));
  BSONObject bad(shareDocument(view));
  EXPECT_FALSE(bad.validate().ok());
  std::string old = dir.Write("t.json", "old");
  EXPECT_FALSE(saveJSON(old, bad).ok());
  EXPECT_EQ("old", TempDir::Read(old));
  EXPECT_EQ((std::set<std::string>{"bad.bson", "t.json"}), Listing(dir.path()));
}

// A save writes only text that loads back as the same document; anything else
// fails and leaves the old file as it was.
TEST(SaveTest, JsonTextMustLoadBackAsTheSameDocument) {
  struct Case {
    const char* json;
    bool saved;
  } cases[] = {
      {R"({"a": {"$type": {"$numberLong": "0"}}})", false},  // saved as {"$type": 0}: refused
      {R"({"a": {"$symbol": "x"}})", false},                 // comes back as a string
      {R"({"a": {"$numberLong": "5"}, "b": [1, 2.5, "t"]})", true},  // width alone may change
      {R"({"$a": 1, "a": {"$date": 5}, "n": {"$numberDouble": "NaN"}})", true},
      {R"({"timeout": 1000, "comstr": "/dev/ttyS0:9600,N,8,1", "alarm": true})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    TempDir dir;
    std::string target = dir.Write("config.json", "old");
    BSONObject doc = parseJSON(c.json);
    EXPECT_EQ(c.saved, saveJSON(target, doc).ok());
    EXPECT_EQ((std::set<std::string>{"config.json"}), Listing(dir.path()));
    if (!c.saved) {
      EXPECT_EQ("old", TempDir::Read(target));
      continue;
    }
    BSONObject back;
    ASSERT_TRUE(loadJSON(target, &back).ok());
    // Texts are compared rather than bytes: the int64 5 is written as plain 5 and comes back as
    // int32, so == would fail.
    EXPECT_EQ(doc.toJSON(), back.toJSON());
  }
}

}  // namespace
}  // namespace quorvi
