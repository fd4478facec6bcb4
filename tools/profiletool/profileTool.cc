/*
 * Runs one profiletool command per call: the options are parsed first, then the first remaining
 * word picks the function that reads, changes, lists or converts a profile. Each command opens its
 * file through a Profile object, works on the engine's linked list of lines and returns an exit
 * status, writing only to the streams it is given. Two pieces of state live outside the call:
 * getopt's scan position, reset before parsing, and the engine's scramble key, saved at the start
 * and put back at the end.
 */
#include "tools/profiletool/profileTool.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"
#include "tools/common/toolSupport.h"

namespace {

// The default modes and the range 1 to 14 given here are written out again in Get, Set, List,
// Convert and ParseOptions; change them together.
const char kUsage[] =
    "usage: profiletool [OPTIONS] COMMAND ARGS...\n"
    "\n"
    "Reads and writes profile (INI) files with the firmware's profile engine.\n"
    "\n"
    "Commands:\n"
    "  get FILE TOPIC KEY          print the value of KEY in TOPIC\n"
    "  set FILE TOPIC KEY VALUE    write a value and save the file; an empty VALUE\n"
    "                              deletes the key, an empty KEY and VALUE delete\n"
    "                              the whole topic\n"
    "  list FILE                   list the lines as the engine holds them, one per\n"
    "                              line: number, kind (topic, key, tmpkey, tmptopic,\n"
    "                              comment, blank, text) and text\n"
    "  unscramble IN OUT           write the scrambled file IN as the plain file OUT;\n"
    "                              refused when IN's first line does not come out\n"
    "                              as the header line a scrambled profile starts\n"
    "                              with (a wrong key, or IN is not scrambled)\n"
    "  scramble IN OUT             write the plain file IN as the scrambled file OUT,\n"
    "                              with the header line first (added when IN has\n"
    "                              none)\n"
    "\n"
    "Options (--opt VALUE and --opt=VALUE both work):\n"
    "  -m, --mode N   profile mode, see the table below. Defaults: get and list 1,\n"
    "                 set 2, unscramble reads with 13, scramble reads with 11.\n"
    "  -k, --key HEX  scramble key as 16 hexadecimal digits (default: the built-in\n"
    "                 key). Scrambling hides text from casual reading and protects\n"
    "                 nothing.\n"
    "  -r, --raw      get: print the value as it stands instead of trimmed\n"
    "  -f, --force    unscramble: write OUT even when the header line is missing\n"
    "                 or a line holds a line feed (OUT then holds it as two lines)\n"
    "  -h, --help     print this text\n"
    "  --             end of options: the words after it are arguments, even when\n"
    "                 they begin with \"-\"\n"
    "\n"
    "Modes. Odd modes are read-only; an even mode may change the file, creates\n"
    "it when missing and writes the header line into an empty one.\n"
    "  mode  file       lines\n"
    "  1  2  plain      lines that are not 'key=value' get numbered temporary\n"
    "                   keys; content before the first topic gets a temporary\n"
    "                   topic\n"
    "  3  4  scrambled  as 1 and 2\n"
    "  5  6  plain      exact: '#' starts a comment, keys may hold blanks, case\n"
    "                   counts, no temporary keys or topic; new lines 'key = value'\n"
    "  7  8  plain      every line that is not a topic gets a temporary key\n"
    "  9 10  scrambled  as 7 and 8\n"
    " 11 12  plain      lines taken as they are: no temporary keys or topic\n"
    " 13 14  scrambled  as 11 and 12\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be opened, a value is not\n"
    "found, a write is refused or unscramble finds no header, 2 for a bad\n"
    "command line.\n";

// Filled by ParseOptions and only read by the commands. The scramble key has no field here,
// because -k hands it straight to the engine.
struct Options {
  int32_t mode = 0;  // 0: the command's default
  bool raw = false;
  bool force = false;
  std::vector<std::string> args;  // command and its arguments
};

// Turns each pair of digits into one byte, so "0a1b..." starts with 0x0A, 0x1B. The key is written
// only after the whole text has passed the checks; on false it is untouched.
bool ParseKey(const std::string& hex, unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]) {
  if (hex.size() != 2 * XCFG_SCRAMBLE_KEY_SIZE) return false;
  // strtoul alone is too lenient: it skips blanks and takes a sign or a 0x prefix, so pairs such
  // as " 5", "+5" or "0x" would pass as bytes.
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  for (int i = 0; i < XCFG_SCRAMBLE_KEY_SIZE; ++i) {
    key[i] = static_cast<unsigned char>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  return true;
}

// Same wording as the shared usageError, but sent to the caller's stream instead of standard
// error.
int UsageError(const std::string& message, std::ostream& err) {
  err << "profiletool: " << message << " (see --help)\n";
  return quorvi::tools::kExitUsage;
}

// 0 when the options are good, -1 after --help, else the exit status (after
// a message).
int ParseOptions(int argc, char** argv, Options* o, std::ostream& out, std::ostream& err) {
  // Each long name maps to its short letter, so one switch case serves both spellings. getopt_long
  // finds the end of the table by the row of zeros.
  static const struct option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},      {"mode", required_argument, nullptr, 'm'},
      {"key", required_argument, nullptr, 'k'}, {"raw", no_argument, nullptr, 'r'},
      {"force", no_argument, nullptr, 'f'},     {nullptr, 0, nullptr, 0},
  };
  // getopt keeps its position in globals; without the reset a second run in the same process would
  // go on from where the last one stopped.
  quorvi::tools::resetOptionScan();
  int c;
  while ((c = getopt_long(argc, argv, ":hm:k:rf", kLongOptions, nullptr)) != -1) {
    // optarg is null for options without a value, and a std::string must not be built from a null
    // pointer.
    const std::string v = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'h':
        out << kUsage;
        // Parsing stops here, so options after --help are not looked at; RunProfileTool turns the
        // -1 into exit status 0.
        return -1;
      case 'r':
        o->raw = true;
        break;
      case 'f':
        o->force = true;
        break;
      case 'm':
        if (!quorvi::tools::parseInt32(v, 10, XCFG_MIN_MODE, XCFG_MAX_MODE, &o->mode)) {
          return UsageError("mode must be a number from 1 to 14, not '" + v + "'", err);
        }
        break;
      case 'k': {
        unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
        if (!ParseKey(v, key)) return UsageError("the key must be 16 hexadecimal digits", err);
        // Takes effect at once, yet before any file is opened, since the commands run only after
        // all options are parsed. With several -k options the last one counts.
        XCfgSetScrambleKey(key);
        break;
      }
      // Receives both '?' (unknown option, or a value where none belongs) and ':' (missing value).
      default:
        return UsageError(quorvi::tools::optionProblem(c, argv, kLongOptions), err);
    }
  }
  // getopt has moved the non-option words to the end of argv, so options may also stand after the
  // command, as in "get FILE TOPIC KEY --raw".
  for (int i = optind; i < argc; ++i) o->args.push_back(argv[i]);
  return 0;
}

// Prints a line's text on one line: the trailing line end dropped, other
// control bytes as \xNN.
std::string Printable(const XCONFIGLINE* line) {
  size_t n = std::strlen(line->txt);
  // Uses the longer of the two lengths, so text behind an embedded null byte shows too: "a", null,
  // "b" with len 3 prints as a\x00b, where strlen alone would stop after the a.
  if (line->len > 0 && static_cast<size_t>(line->len) > n) n = static_cast<size_t>(line->len);
  while (n > 0 && (line->txt[n - 1] == '\n' || line->txt[n - 1] == '\r')) --n;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line->txt[i]);
    // Tabs, DEL and bytes from 0x80 up pass through unchanged.
    if (c < 0x20 && c != '\t') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      text += buf;
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  return text;
}

// The first match wins, so the order counts: the temporary topic and key are tested before the
// general topic and key tests.
const char* Kind(const char* txt) {
  if (is_blank_line(txt)) return "blank";
  if (!has_content(txt)) return "comment";
  // The 2 added to the length covers the brackets; whatever follows the closing one is not
  // compared.
  if (std::strncmp(txt, "[" XCFG_TMP_TOPIC "]", std::strlen(XCFG_TMP_TOPIC) + 2) == 0) {
    return "tmptopic";
  }
  if (testHashTopic(txt)) return "topic";
  // Only the prefix is compared, which leaves room for the number that follows it.
  if (std::strncmp(txt, XCFG_TMP_KEY, std::strlen(XCFG_TMP_KEY)) == 0) return "tmpkey";
  if (is_key_line(txt)) return "key";
  return "text";
}

// The system's text for the error a failed file operation left.
std::string ErrorText() { return errno != 0 ? std::strerror(errno) : "write failed"; }

// Why the engine could not open a profile: the error the open left, or what
// a look at the file finds.
std::string WhyNotOpened(const std::string& path, int32_t mode, int error) {
  // The 255 in the message is fixed text and has to follow XCFG_PATH_SIZE, which also counts the
  // terminating null.
  if (path.size() >= XCFG_PATH_SIZE) return "path longer than 255 characters";
  struct stat st;
  // A directory is reported as one whatever error the open left. The stat call may itself change
  // errno, which is why the earlier error comes in as a parameter.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (error != 0) return std::strerror(error);
  // An even mode needs write access as well, so a file that can only be read is explained as a
  // permission problem in mode 2 but not in mode 1.
  const bool writable = !XCfgIsReadOnlyMode(mode);
  if (access(path.c_str(), writable ? R_OK | W_OK : R_OK) != 0) return std::strerror(errno);
  return "the file could not be loaded";
}

// An open profile that is closed (and written back) when it goes.
class Profile {
 public:
  Profile() = default;
  // The result of this close is lost. A caller that must know whether the save worked calls Close
  // itself first, as Set does.
  ~Profile() {
    if (p_.open) _close_profile(&p_);
  }
  // Two copies would share one list of lines, and both destructors would close it.
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  bool Open(const std::string& path, int32_t mode, std::ostream& err) {
    // Cleared so that a value found after a failed open does not stem from some earlier call.
    errno = 0;
    if (_open_profile(&p_, path.c_str(), mode)) return true;
    err << "profiletool: cannot open " << path << " in mode " << mode << ": "
        << WhyNotOpened(path, mode, errno) << "\n";
    return false;
  }
  int Close() { return _close_profile(&p_); }
  XCONFIG* get() { return &p_; }

 private:
  // Value-initialised, so a Profile that was never opened has open at zero and its destructor does
  // nothing.
  XCONFIG p_{};
};

// n includes the command word: get passes 4 and the message says 3. args must not be empty, which
// holds because RunProfileTool comes here only with a command it knows.
bool WantArgs(const Options& o, size_t n, std::ostream& err) {
  if (o.args.size() == n) return true;
  err << "profiletool: " << o.args[0] << " takes " << n - 1 << " arguments (see --help)\n";
  return false;
}

int Get(const Options& o, std::ostream& out, std::ostream& err) {
  if (!WantArgs(o, 4, err)) return 2;
  Profile p;
  if (!p.Open(o.args[1], o.mode != 0 ? o.mode : 1, err)) return 1;
  // The read calls are given no buffer size, so the array must have the engine's full
  // XCFG_VALUE_SIZE.
  char value[XCFG_VALUE_SIZE];
  const char* topic = o.args[2].c_str();
  const char* key = o.args[3].c_str();
  const int found =
      o.raw ? XCfgReadRaw(p.get(), topic, key, value) : XCfgRead(p.get(), topic, key, value);
  // Nothing goes to out in this case, so a script never mistakes the message for a value.
  if (!found) {
    err << "profiletool: no key '" << key << "' in topic '" << topic << "' of " << o.args[1]
        << "\n";
    return 1;
  }
  out << value << "\n";
  return 0;
}

int Set(const Options& o, std::ostream& err) {
  if (!WantArgs(o, 5, err)) return 2;
  const int32_t mode = o.mode != 0 ? o.mode : 2;
  // Tested before the open, so a bad mode is answered as a usage error without touching the file.
  if (XCfgIsReadOnlyMode(mode)) {
    err << "profiletool: mode " << mode << " is read-only; set needs an even mode\n";
    return 2;
  }
  Profile p;
  if (!p.Open(o.args[1], mode, err)) return 1;
  if (!XCfgWrite(p.get(), o.args[2].c_str(), o.args[3].c_str(), o.args[4].c_str())) {
    err << "profiletool: write refused: topic '" << o.args[2] << "', key '" << o.args[3] << "' in "
        << o.args[1]
        << " (nothing to delete, a line too long, a key or value the line cannot carry:"
           " a line feed, a '[', or '=', ';' or blanks in the key, or a change the file would"
           " not give back once saved)\n";
    return 1;
  }
  // Closing is what saves the change, so it is done here, where a failure can still become exit
  // status 1. errno is cleared first so that ErrorText doesn't report an old error.
  errno = 0;
  if (!p.Close()) {
    err << "profiletool: cannot save " << o.args[1] << ": " << ErrorText() << "\n";
    return 1;
  }
  return 0;
}

int List(const Options& o, std::ostream& out, std::ostream& err) {
  if (!WantArgs(o, 2, err)) return 2;
  Profile p;
  if (!p.Open(o.args[1], o.mode != 0 ? o.mode : 1, err)) return 1;
  int n = 0;
  for (const XCONFIGLINE* line = p.get()->lines; line != nullptr; line = line->next) {
    char number[16];
    std::snprintf(number, sizeof number, "%5d", ++n);
    out << number << " " << Kind(line->txt) << "\t" << Printable(line) << "\n";
  }
  return 0;
}

// The text of a line without its line end.
std::string LineText(const XCONFIGLINE* line) {
  // Copies up to the first null byte, unlike Printable, which goes by len as well.
  std::string text = line->txt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reads IN with one storage kind and writes it as OUT with the other.
int Convert(const Options& o, bool to_scrambled, std::ostream& err) {
  if (!WantArgs(o, 3, err)) return 2;
  const int32_t mode = o.mode != 0 ? o.mode : (to_scrambled ? 11 : 13);
  const bool in_scrambled = (XCfgModeOptions(mode) & XCFG_SCRAMBLED) != 0;
  // The input must be of the opposite kind to the output: scramble with mode 13 reads scrambled
  // and is refused, while unscramble with 13 goes on.
  if (in_scrambled == to_scrambled) {
    err << "profiletool: mode " << mode << " reads a " << (in_scrambled ? "scrambled" : "plain")
        << " file; " << o.args[0] << " needs a " << (to_scrambled ? "plain" : "scrambled")
        << " one\n";
    return 2;
  }
  Profile p;
  if (!p.Open(o.args[1], mode, err)) return 1;
  XCONFIG* profile = p.get();
  const std::string header = XCfgHeaderLine();
  // An empty profile has no first line and counts as having no header.
  const bool has_header = profile->lines != nullptr && LineText(profile->lines) == header;
  if (!to_scrambled && !has_header && !o.force) {
    // A wrong key, or a file that is not scrambled, decodes into bytes that
    // would be written out as if they were the profile.
    err << "profiletool: " << o.args[1] << " does not start with the header line of a"
        << " scrambled profile: a wrong key, or not a scrambled file; nothing written"
        << " (--force writes it anyway)\n";
    return 1;
  }
  if (to_scrambled && !has_header) {
    // Null as the line to follow puts the header first. The 2 extra bytes hold the line feed and
    // the terminating null. In the default mode 11 IN is open read-only, so the new line goes to
    // OUT alone.
    XCONFIGLINE* line = new_line_after(&profile->lines, nullptr, header.size() + 2);
    if (line == nullptr || !set_line_text(line, (header + "\n").c_str(), profile->topicIndex)) {
      err << "profiletool: out of memory\n";
      return 1;
    }
  }
  // Runs before anything is saved, so a refusal leaves OUT as it was. A single line "a=1", line
  // feed, "b=2" would come back from a plain file as two keys.
  if (!to_scrambled && !o.force) {
    int n = 0;
    for (const XCONFIGLINE* line = profile->lines; line != nullptr; line = line->next) {
      ++n;
      if (!XCfgLineSplitsPlain(line)) continue;
      err << "profiletool: line " << n << " of " << o.args[1]
          << " holds a line feed, which a plain file would take for two lines; nothing written"
          << " (--force writes it anyway)\n";
      return 1;
    }
  }
  errno = 0;
  // The output mode depends only on the direction, not on the mode IN was read with; both take
  // lines as they are.
  const int32_t out_mode = to_scrambled ? 13 : 11;
  // --force selects the splitting save in both directions, not just for unscramble.
  if (!(o.force ? XCfgSaveAsSplitting : XCfgSaveAs)(profile, o.args[2].c_str(), out_mode)) {
    err << "profiletool: cannot write " << o.args[2] << ": " << ErrorText() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunProfileTool(int argc, char** argv, std::ostream& out, std::ostream& err) {
  unsigned char saved_key[XCFG_SCRAMBLE_KEY_SIZE];
  // Has to come before ParseOptions, which may already replace the key.
  XCfgGetScrambleKey(saved_key);
  Options o;
  int status = ParseOptions(argc, argv, &o, out, err);
  if (status == 0) {
    // An empty first word is treated like no command at all.
    const std::string command = o.args.empty() ? "" : o.args[0];
    if (command == "get") {
      status = Get(o, out, err);
    } else if (command == "set") {
      status = Set(o, err);
    } else if (command == "list") {
      status = List(o, out, err);
    } else if (command == "scramble" || command == "unscramble") {
      status = Convert(o, command == "scramble", err);
    } else {
      err << (command.empty() ? std::string("profiletool: no command")
                              : "profiletool: unknown command '" + command + "'")
          << " (see --help)\n";
      status = 2;
    }
  }
  // Errors are returned rather than ending the process, so this is reached after them too, for
  // instance when a good -k is followed by a bad -m. The command's Profile is gone by now, so its
  // closing write still used the key from the option.
  XCfgSetScrambleKey(saved_key);  // the key option holds for one run only
  return status < 0 ? 0 : status;
}
