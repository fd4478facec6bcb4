#include "tools/profiletool/profileTool.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"

namespace {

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
    "  unscramble IN OUT           write the scrambled file IN as the plain file OUT\n"
    "  scramble IN OUT             write the plain file IN as the scrambled file OUT\n"
    "\n"
    "Options:\n"
    "  --mode N    profile mode 1 to 14 (odd modes are read-only; 3, 4, 9, 10, 13\n"
    "              and 14 are scrambled). Defaults: get and list 1, set 2,\n"
    "              unscramble reads with 13, scramble reads with 11.\n"
    "  --key HEX   scramble key as 16 hexadecimal digits (default: the built-in\n"
    "              key). Scrambling hides text from casual reading and protects\n"
    "              nothing.\n"
    "  --raw       get: print the value as it stands instead of trimmed\n"
    "  --help      print this text\n"
    "  --          end of options: the words after it are arguments, even when\n"
    "              they begin with \"--\"\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be opened, a value is not\n"
    "found or a write is refused, 2 for a bad command line.\n";

struct Options {
  int32_t mode = 0;  // 0: the command's default
  bool raw = false;
  std::vector<std::string> args;  // command and its arguments
};

bool ParseKey(const std::string& hex, unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]) {
  if (hex.size() != 2 * XCFG_SCRAMBLE_KEY_SIZE) return false;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  for (int i = 0; i < XCFG_SCRAMBLE_KEY_SIZE; ++i) {
    key[i] = static_cast<unsigned char>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  return true;
}

// 0 when the options are good, else the exit status (after a message).
int ParseOptions(int argc, char** argv, Options* o, std::ostream& out, std::ostream& err) {
  bool options_end = false;  // after "--" every word is an argument
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options_end) {
      o->args.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      out << kUsage;
      return -1;
    } else if (a == "--raw") {
      o->raw = true;
    } else if (a == "--mode" || a == "--key") {
      if (i + 1 >= argc) {
        err << "profiletool: " << a << " needs a value\n";
        return 2;
      }
      const std::string v = argv[++i];
      if (a == "--mode") {
        char* end = nullptr;
        const long m = std::strtol(v.c_str(), &end, 10);
        // The range is checked on the long, so that no larger number wraps
        // into a mode.
        if (v.empty() || *end != '\0' || m < XCFG_MIN_MODE || m > XCFG_MAX_MODE) {
          err << "profiletool: mode must be a number from 1 to 14, not '" << v << "'\n";
          return 2;
        }
        o->mode = static_cast<int32_t>(m);
      } else {
        unsigned char key[XCFG_SCRAMBLE_KEY_SIZE];
        if (!ParseKey(v, key)) {
          err << "profiletool: the key must be 16 hexadecimal digits\n";
          return 2;
        }
        XCfgSetScrambleKey(key);
      }
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      err << "profiletool: unknown option " << a << " (see --help)\n";
      return 2;
    } else {
      o->args.push_back(a);
    }
  }
  return 0;
}

// Prints a line's text on one line: the trailing line end dropped, other
// control bytes as \xNN.
std::string Printable(const XCONFIGLINE* line) {
  size_t n = std::strlen(line->txt);
  if (line->len > 0 && static_cast<size_t>(line->len) > n) n = static_cast<size_t>(line->len);
  while (n > 0 && (line->txt[n - 1] == '\n' || line->txt[n - 1] == '\r')) --n;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line->txt[i]);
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

const char* Kind(const char* txt) {
  if (is_blank_line(txt)) return "blank";
  if (!has_content(txt)) return "comment";
  if (std::strncmp(txt, "[" XCFG_TMP_TOPIC "]", std::strlen(XCFG_TMP_TOPIC) + 2) == 0) {
    return "tmptopic";
  }
  if (testHashTopic(txt)) return "topic";
  if (std::strncmp(txt, XCFG_TMP_KEY, std::strlen(XCFG_TMP_KEY)) == 0) return "tmpkey";
  if (is_key_line(txt)) return "key";
  return "text";
}

// An open profile that is closed (and written back) when it goes.
class Profile {
 public:
  Profile() = default;
  ~Profile() {
    if (p_.open) _close_profile(&p_);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  bool Open(const std::string& path, int32_t mode, std::ostream& err) {
    if (_open_profile(&p_, path.c_str(), mode)) return true;
    err << "profiletool: cannot open " << path << " in mode " << mode << "\n";
    return false;
  }
  int Close() { return _close_profile(&p_); }
  XCONFIG* get() { return &p_; }

 private:
  XCONFIG p_{};
};

bool WantArgs(const Options& o, size_t n, std::ostream& err) {
  if (o.args.size() == n) return true;
  err << "profiletool: " << o.args[0] << " takes " << n - 1 << " arguments (see --help)\n";
  return false;
}

int Get(const Options& o, std::ostream& out, std::ostream& err) {
  if (!WantArgs(o, 4, err)) return 2;
  Profile p;
  if (!p.Open(o.args[1], o.mode != 0 ? o.mode : 1, err)) return 1;
  char value[XCFG_VALUE_SIZE];
  const char* topic = o.args[2].c_str();
  const char* key = o.args[3].c_str();
  const int found = o.raw ? XCfgReadRaw(p.get(), topic, key, value)
                          : XCfgRead(p.get(), topic, key, value);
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
  if (XCfgIsReadOnlyMode(mode)) {
    err << "profiletool: mode " << mode << " is read-only; set needs an even mode\n";
    return 2;
  }
  Profile p;
  if (!p.Open(o.args[1], mode, err)) return 1;
  if (!XCfgWrite(p.get(), o.args[2].c_str(), o.args[3].c_str(), o.args[4].c_str())) {
    err << "profiletool: write refused: topic '" << o.args[2] << "', key '" << o.args[3]
        << "' in " << o.args[1]
        << " (nothing to delete, a line too long, or a key or value the line cannot carry:"
           " a line feed, a '[', or '=', ';' or blanks in the key)\n";
    return 1;
  }
  if (!p.Close()) {
    err << "profiletool: cannot save " << o.args[1] << "\n";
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

// Reads IN with one storage kind and writes it as OUT with the other.
int Convert(const Options& o, bool to_scrambled, std::ostream& err) {
  if (!WantArgs(o, 3, err)) return 2;
  const int32_t mode = o.mode != 0 ? o.mode : (to_scrambled ? 11 : 13);
  const bool in_scrambled = (XCfgModeOptions(mode) & XCFG_SCRAMBLED) != 0;
  if (in_scrambled == to_scrambled) {
    err << "profiletool: mode " << mode << " reads a " << (in_scrambled ? "scrambled" : "plain")
        << " file; " << o.args[0] << " needs a " << (to_scrambled ? "plain" : "scrambled")
        << " one\n";
    return 2;
  }
  Profile p;
  if (!p.Open(o.args[1], mode, err)) return 1;
  if (!XCfgSaveAs(p.get(), o.args[2].c_str(), to_scrambled ? 13 : 11)) {
    err << "profiletool: cannot write " << o.args[2] << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunProfileTool(int argc, char** argv, std::ostream& out, std::ostream& err) {
  unsigned char saved_key[XCFG_SCRAMBLE_KEY_SIZE];
  XCfgGetScrambleKey(saved_key);
  Options o;
  int status = ParseOptions(argc, argv, &o, out, err);
  if (status == 0) {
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
  XCfgSetScrambleKey(saved_key);  // the key option holds for one run only
  return status < 0 ? 0 : status;
}
