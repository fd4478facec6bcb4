#include "tools/profiletool/profileTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xprofile.h"
#include "testing/temp_dir.h"

namespace {

using quorvi::testing::TempDir;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Takes the words by value because argv needs writable pointers. These point into the strings of
// args, so the vector must not change between the loop and the end of the call.
ToolRun Tool(std::vector<std::string> args) {
  // Argument zero is the program name, so callers give only the words that follow it.
  args.insert(args.begin(), "profiletool");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  const int status = RunProfileTool(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(ProfileTool, GetSetAndDelete) {
  TempDir dir;
  const std::string f = dir.Write("a.ini", "; settings\n[Net]\nHost = box \n");
  // The names differ in case from the file's [Net] and Host, so this also checks that lookup
  // ignores case.
  ToolRun r = Tool({"get", f, "net", "host"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "box\n");
  // The raw read keeps the blank on each side of box; the newline is added by the tool.
  EXPECT_EQ(Tool({"--raw", "get", f, "Net", "Host"}).out, " box \n");

  EXPECT_EQ(Tool({"set", f, "Net", "Port", "80"}).status, 0);
  EXPECT_EQ(Tool({"set", f, "Net", "Host", ""}).status, 0);  // deletes
  // Compares the whole file, so it also shows that the comment line outlives both rewrites and
  // that the new key went under the existing topic.
  EXPECT_EQ(TempDir::Read(f), "; settings\n[Net]\nPort=80\n");

  r = Tool({"get", f, "Net", "Host"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no key 'Host'"), std::string::npos);
  // An empty value means delete, and deleting a key that is not there counts as a failure, unlike
  // the delete of Host above.
  r = Tool({"set", f, "Net", "Missing", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("write refused"), std::string::npos);
  r = Tool({"set", f, "Net", "Port", "[::1]:80"});  // would hide the key
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a '['"), std::string::npos);
  // After "--" a value may begin with "--".
  EXPECT_EQ(Tool({"set", "--", f, "Net", "Opt", "--fast"}).status, 0);
  EXPECT_EQ(Tool({"get", f, "Net", "Opt"}).out, "--fast\n");
  // Removes Opt again, so that the last comparison expects the same bytes as the first one.
  EXPECT_EQ(Tool({"set", f, "Net", "Opt", ""}).status, 0);
  // Mode 1 can read this file but is turned down for writing, as a bad command line. The value 81
  // differs from the stored 80, so a write that slipped through would show below.
  r = Tool({"--mode", "1", "set", f, "Net", "Port", "81"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(TempDir::Read(f), "; settings\n[Net]\nPort=80\n");
}

TEST(ProfileTool, ListShowsLinesAsHeld) {
  TempDir dir;
  // The first loose line stands before any topic, the second one under a topic; the listing treats
  // the two differently.
  const std::string f = dir.Write("a.ini", "; c\nloose\n\n[LANGUAGE]\nEnglish\nk=1\n");
  ToolRun r = Tool({"list", f});
  ASSERT_EQ(r.status, 0) << r.err;
  // The numbers count lines as held, not as stored: the topic made up for "loose" takes number 2,
  // so the six lines of the file list as seven. The counter in the made-up key names is 00000
  // under both topics.
  EXPECT_EQ(r.out,
            "    1 comment\t; c\n"
            "    2 tmptopic\t[@$tmp_topic$@]\n"
            "    3 tmpkey\t@$tmp_key$@00000=loose\n"
            "    4 blank\t\n"
            "    5 topic\t[LANGUAGE]\n"
            "    6 tmpkey\t@$tmp_key$@00000=English\n"
            "    7 key\tk=1\n");
  r = Tool({"--mode", "11", "list", f});
  // In this mode the loose line stays plain text and keeps number 2, with no made-up topic put
  // before it.
  EXPECT_NE(r.out.find("    2 text\tloose\n"), std::string::npos);
}

TEST(ProfileTool, ScrambleAndBackWithKeyOption) {
  TempDir dir;
  const std::string plain = dir.Write("a.ini", "; c\n[Main]\nName=Box\n");
  const std::string scrambled = dir.File("a.bin");
  const std::string back = dir.File("b.ini");
  const std::string key = "0123456789abcdef";
  ASSERT_EQ(Tool({"--key", key, "scramble", plain, scrambled}).status, 0);
  EXPECT_EQ(TempDir::Read(scrambled).find("Name"), std::string::npos);
  // Reads straight from the scrambled file, which takes both the right key and a mode for
  // scrambled files.
  EXPECT_EQ(Tool({"--key", key, "--mode", "3", "get", scrambled, "Main", "Name"}).out, "Box\n");
  // The built-in key reads something else.
  EXPECT_NE(Tool({"--mode", "3", "get", scrambled, "Main", "Name"}).out, "Box\n");
  ASSERT_EQ(Tool({"--key", key, "unscramble", scrambled, back}).status, 0);
  // The scrambled file starts with the header line, added as IN had none.
  EXPECT_EQ(TempDir::Read(back), std::string(XCfgHeaderLine()) + "\n" + TempDir::Read(plain));
  // A file that already starts with it comes back unchanged.
  const std::string again = dir.File("c.ini");
  const std::string rescrambled = dir.File("c.bin");
  // No key is given here, so this round trip runs on the built-in one.
  ASSERT_EQ(Tool({"scramble", back, rescrambled}).status, 0);
  ASSERT_EQ(Tool({"unscramble", rescrambled, again}).status, 0);
  EXPECT_EQ(TempDir::Read(again), TempDir::Read(back));
  // The option holds for one run only.
  char value[XCFG_VALUE_SIZE];
  // Asks the engine directly, in the same process as the runs above. A key left behind by a --key
  // run would let this read find the value and return something other than 0.
  EXPECT_EQ(XCfgReadFileScrambled("Main", "Name", value, scrambled.c_str()), 0);
}

// Options take their values both ways, in any place before "--".
TEST(ProfileTool, OptionSpellings) {
  TempDir dir;
  const std::string f = dir.Write("a.ini", "[A]\nk = v \n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--mode=1", "get", f, "A", "k"},
           {"--mode", "1", "get", f, "A", "k"},
           {"-m", "1", "get", f, "A", "k"},
           {"get", f, "A", "k", "--mode", "1"},
           {"-r", "get", f, "A", "k"},
       }) {
    ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // Only the raw case keeps the blanks around v, which shows that -r was taken as an option and
    // not merely tolerated.
    EXPECT_EQ(r.out, args[0] == "-r" ? " v \n" : "v\n") << args[0];
  }
  // After "--" a word that looks like an option is an argument.
  EXPECT_EQ(Tool({"set", "--", f, "A", "neg", "-1"}).status, 0);
  EXPECT_EQ(Tool({"get", f, "A", "neg"}).out, "-1\n");
}

// A wrong key or a plain file decodes into bytes: unscramble refuses to
// write them unless forced.
TEST(ProfileTool, UnscrambleWantsTheHeaderLine) {
  TempDir dir;
  const std::string plain = dir.Write("a.ini", "[Main]\nName=Box\n");
  const std::string scrambled = dir.File("a.bin");
  const std::string out = dir.File("out.ini");
  ASSERT_EQ(Tool({"scramble", plain, scrambled}).status, 0);
  // The cases are, in order, a wrong key, a file that was never scrambled, the same file forced,
  // and the proper use.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--key", "0123456789abcdef", "unscramble", scrambled, out}, 1},
      {{"unscramble", plain, out}, 1},
      {{"--force", "unscramble", plain, out}, 0},
      {{"unscramble", scrambled, out}, 0},
  };
  for (const auto& c : cases) {
    // All cases write to one path, so a file left by an earlier case would spoil the existence
    // checks below. Nothing is there the first time, hence the ignored result.
    std::remove(out.c_str());
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    if (c.status == 1) {
      EXPECT_NE(r.err.find("does not start with the header line"), std::string::npos) << r.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "written all the same";
    } else {
      EXPECT_EQ(access(out.c_str(), F_OK), 0);
    }
  }
}

// A scrambled line may hold a line feed; written plain, it would be two
// lines, the second a topic line of its own.
TEST(ProfileTool, UnscrambleRefusesALineThatAPlainFileWouldSplit) {
  TempDir dir;
  unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
  XCfgGetScrambleKey(key);
  std::string bytes;
  const std::string text = std::string(XCfgHeaderLine()) + "\r\n";
  for (size_t i = 0; i < text.size(); ++i) bytes.push_back(static_cast<char>(text[i] ^ key[i % 8]));
  const std::string split = "x[A\n[B]\r\n";
  for (size_t i = 0; i < split.size(); ++i)
    bytes.push_back(static_cast<char>(split[i] ^ key[i % 8]));
  const std::string scrambled = dir.Write("a.bin", bytes);
  const std::string out = dir.File("out.ini");
  const ToolRun r = Tool({"unscramble", scrambled, out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2 of " + scrambled + " holds a line feed"), std::string::npos)
      << r.err;
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "written all the same";
  ASSERT_EQ(Tool({"--force", "unscramble", scrambled, out}).status, 0);
  EXPECT_EQ(TempDir::Read(out), std::string(XCfgHeaderLine()) + "\nx[A\n[B]\n");
}

TEST(ProfileTool, HelpAndBadCommandLines) {
  ToolRun r = Tool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: profiletool"), std::string::npos);
  EXPECT_NE(r.out.find(" 13 14  scrambled"), std::string::npos);  // the mode table
  EXPECT_EQ(Tool({"-h"}).status, 0);
  TempDir dir;
  const std::string f = dir.Write("a.ini", "[A]\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only a part of the error text. The missing file is listed twice because each case can look
    // for one part: the tool's own words, then the system's reason.
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "no command"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"get", f, "A"}, 2, "get takes 3 arguments"},
      {{"--mode", "15", "get", f, "A", "k"}, 2, "mode must be a number from 1 to 14"},
      // 2 plus 2 to the 32nd: not mode 2.
      {{"--mode", "4294967298", "get", f, "A", "k"}, 2, "mode must be a number from 1 to 14"},
      {{"--mode"}, 2, "option '--mode' needs a value"},
      {{"--mode=0", "list", f}, 2, "mode must be a number from 1 to 14"},
      {{"--raw=1", "list", f}, 2, "option '--raw' takes no value"},
      {{"--key", "12", "list", f}, 2, "16 hexadecimal digits"},
      {{"--bogus", "list", f}, 2, "unknown option '--bogus'"},
      {{"-x", "list", f}, 2, "unknown option '-x'"},
      {{"get", dir.File("missing.ini"), "A", "k"}, 1, "cannot open"},
      {{"get", dir.File("missing.ini"), "A", "k"}, 1, ": No such file or directory"},
      {{"set", dir.File("no/dir.ini"), "A", "k", "v"}, 1, ": No such file or directory"},
      {{"list", dir.path()}, 1, ": Is a directory"},
      {{"--mode", "3", "scramble", f, dir.File("o")}, 2, "needs a plain one"},
  };
  // Status 2 marks a command line that is turned down, status 1 a sound one whose file cannot be
  // used.
  for (const Case& c : cases) {
    r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
