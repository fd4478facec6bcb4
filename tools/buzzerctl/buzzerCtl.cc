/*
 * Command-line client that asks a running host for its devices or switches one device's outputs
 * over HTTP. runBuzzerCtl turns the arguments into an Options value, checks the URL and the
 * command word, and hands over to runStatus or runSet. Each of these builds one request, sends it
 * through exchange and turns the answer into text on the output stream. Command-line mistakes are
 * caught before a request is made, and the returned number is the exit status. Fields of the
 * host's answer are cleaned before printing, so a new output line must do the same.
 */
#include "tools/buzzerctl/buzzerCtl.h"

#include <getopt.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonobject.h"
#include "app/common/document/bsonvalue.h"
#include "tools/buzzerctl/httpClient.h"
#include "tools/common/safeText.h"
#include "tools/common/toolSupport.h"

namespace quorvi {
namespace buzzerctl {

namespace {

// Also the prefix of failure messages. The help and version texts spell the name out themselves,
// so a rename has to touch them too.
constexpr char kProgram[] = "buzzerctl";
// The help text repeats this number as plain text, so the two change together.
constexpr int32_t kDefaultTimeoutMs = 5000;
// A token file is a line of text; anything larger is not one.
constexpr size_t kMaxTokenFile = 4096;
// The most of a refusal's body repeated to the user.
constexpr size_t kMaxReason = 2000;

// The first literals are wrapped in a std::string so that the + operators append to a string. The
// default URL is spliced in from its constant and cannot drift from the one in use.
std::string usage() {
  return std::string(
             "Usage: buzzerctl [OPTION]... status\n"
             "  or:  buzzerctl [OPTION]... set NAME OUTPUT=on|off...\n"
             "Ask a running buzzerhost for its devices, or switch a device's outputs.\n"
             "\n"
             "Commands:\n"
             "  status               list the host's devices, one line each, fields\n"
             "                       separated by tabs: name, configured id, condition\n"
             "                       (connected, not responding, port failed, starting,\n"
             "                       stopped), the outputs of the last report as\n"
             "                       relay=on alarm=off mute=off highfreq=off, and the\n"
             "                       reason of a condition other than connected\n"
             "  set NAME OUTPUT=on|off...\n"
             "                       switch outputs of the device NAME (its configured\n"
             "                       name); OUTPUT is relay or alarm (the buzzer alarm),\n"
             "                       or mute or highfreq (the high-frequency mode, both\n"
             "                       through the device's configuration), each at most\n"
             "                       once, on/off or 1/0; outputs not named are left to\n"
             "                       the host. Needs --token-file and a host started\n"
             "                       with --control-token-file. Prints the host's\n"
             "                       answer (the device's new report, JSON)\n"
             "\n"
             "Options (--opt=VALUE and --opt VALUE both work):\n"
             "  --url=URL            the host's status server (its --http address):\n"
             "                       http://ADDRESS:PORT with a numeric address or\n"
             "                       localhost (default ") +
         kDefaultUrl +
         ")\n"
         "  --token-file=PATH    read the control token from PATH (its first line;\n"
         "                       the token is sent as \"Authorization: Bearer\" and\n"
         "                       never printed)\n"
         "  --timeout=MS         give up on a request after MS milliseconds\n"
         "                       (default 5000)\n"
         "  -h, --help           print this text\n"
         "  --version            print the program's version\n"
         "  --                   end of options (before a device name that begins\n"
         "                       with '-')\n"
         "\n"
         "Exit status:\n"
         "  0  done\n"
         "  1  the host could not be reached, refused the request (its reason is\n"
         "     printed: no or wrong token, control off, unknown device, bad body),\n"
         "     or the token file could not be read\n"
         "  2  bad command line\n"
         "\n"
         "Examples:\n"
         "  buzzerctl --url=http://127.0.0.1:8080 status\n"
         "                       list the devices of the host serving on port 8080\n"
         "  buzzerctl --token-file=/etc/kv920/control.token set hall relay=on alarm=off\n"
         "                       switch the relay of the device hall on and its\n"
         "                       buzzer alarm off\n";
}

int usageError(const std::string& message) { return tools::usageError(kProgram, message); }

// Returns the exit status, so a caller can report and leave in one statement.
int failure(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << "\n";
  return tools::kExitFailure;
}

// Filled by parseOptions and only read afterwards. The URL stays as typed here; runBuzzerCtl and
// exchange each parse it.
struct Options {
  std::string url = kDefaultUrl;
  std::string tokenFile;
  int32_t timeoutMs = kDefaultTimeoutMs;
  std::vector<std::string> words;  // the command and its arguments
};

// 0 when the options are good, -1 after --help or --version, else the exit
// status.
int parseOptions(const std::vector<std::string>& args, std::ostream& out, Options* pOptions) {
  // The last member of an entry is what getopt_long returns and what the switch below tests. Only
  // 'h' is also in the short option string, so -u, -t, -T and -V are not accepted. The all-null
  // entry ends the table.
  static const struct option kLongOptions[] = {
      {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
      {"url", required_argument, nullptr, 'u'},     {"token-file", required_argument, nullptr, 't'},
      {"timeout", required_argument, nullptr, 'T'}, {nullptr, 0, nullptr, 0},
  };
  tools::ArgVector argv(kProgram, args);
  // getopt keeps its position in global variables; without a reset, a second call in the same
  // process would go on where the first one stopped.
  tools::resetOptionScan();
  // Options may follow the command too; after "--" a device name may begin
  // with '-'.
  int c;
  // The leading colon makes getopt return ':' for a missing value, as distinct from '?' for an
  // unknown option, and keeps it from printing messages of its own. Both end in the default case.
  while ((c = getopt_long(argv.argc(), argv.argv(), ":h", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        // Takes effect at once: options after it are not looked at, while a bad one before it has
        // already ended the scan with an error.
        out << usage();
        return -1;
      case 'V':
        out << "buzzerctl (kv920-buzzer) " BUZZERCTL_VERSION "\n";
        return -1;
      case 'u':
        pOptions->url = optarg;
        break;
      case 't':
        pOptions->tokenFile = optarg;
        break;
      case 'T':
        // The upper limit is ten minutes: 600000 ms / 1000 / 60 = 10.
        if (!tools::parseInt32(optarg, 10, 1, 600000, &pOptions->timeoutMs)) {
          return usageError("--timeout takes milliseconds from 1 to 600000, not '" +
                            std::string(optarg) + "'");
        }
        break;
      default:
        return usageError(tools::optionProblem(c, argv.argv(), kLongOptions));
    }
  }
  // After the scan optind is the index of the first word that is no option, so words[0] is the
  // command and its arguments follow in the order given.
  for (int i = optind; i < argv.argc(); ++i) pOptions->words.push_back(argv.argv()[i]);
  return 0;
}

// The token: the file's first line without its line end. False with the
// reason in *pWhy; the token itself never goes into a message.
bool readToken(const std::string& path, std::string* pToken, std::string* pWhy) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *pWhy = "cannot read the token file " + tools::safeText(path);
    return false;
  }
  std::string text;
  // One byte more than the limit, to tell a full file from one that is too big: 4096 bytes in all,
  // line end included, still pass, while any longer file yields 4097 and is refused without
  // reading the rest.
  text.resize(kMaxTokenFile + 1);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer leaves the stream in a failed state, which is normal here;
  // gcount still tells how many bytes arrived.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxTokenFile) {
    *pWhy = "the token file " + tools::safeText(path) + " is too big for a token";
    return false;
  }
  // Without a newline find gives npos and the whole text stays. A file of "abc\r\nnote" becomes
  // "abc\r" here and "abc" after the loop below.
  text = text.substr(0, text.find('\n'));
  // Only the end is trimmed; a blank at the start or in the middle is refused by the check further
  // down.
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  if (text.empty()) {
    *pWhy = "the token file " + tools::safeText(path) + " holds no token";
    return false;
  }
  // Sent in a header: a control character would end or split it.
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative and count as a control character
    // without this cast. 0x21 is the first character after the space.
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x21 || u == 0x7F) {
      *pWhy = "the token in " + tools::safeText(path) + " holds a blank or control character";
      return false;
    }
  }
  *pToken = text;
  return true;
}

// "relay" for RELAIS, ...: the words set takes; other keys in lower case.
std::string outputName(const std::string& key) {
  // The comparison is exact, so only these upper-case keys are translated: "RELAIS" gives "relay",
  // but "relais" would stay as it is.
  if (key == "RELAIS") return "relay";
  if (key == "BUZZER_ALARM") return "alarm";
  if (key == "MUTE") return "mute";
  if (key == "HIGHFREQ") return "highfreq";
  std::string name;
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char ch : key) name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

// The reason of a refusal: the "error" or "reason" text of a JSON body,
// else the body's text; cleaned for the terminal and bounded.
std::string refusalReason(const HttpResponse& r) {
  std::string text = r.body;
  BSONBuilder parsed;
  // Only a body that begins with '{' is tried as JSON. Plain text, or an object without any of the
  // keys below, is shown as it came.
  if (!text.empty() && text[0] == '{' && parsed.fromJSON(text.c_str()).ok()) {
    const BSONObject doc = parsed.toObject(false);
    // The first key with a non-empty text wins, in this order.
    for (const char* key : {"error", "reason", "message"}) {
      const std::string value = doc.getString(key, std::string());
      if (!value.empty()) {
        text = value;
        break;
      }
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Cut before cleaning, so the bound counts the body's raw bytes, and a character split by the
  // cut still goes through safeText.
  if (text.size() > kMaxReason) text = text.substr(0, kMaxReason) + "...";
  text = tools::safeText(text);
  const std::string status = std::to_string(r.status) + " " + tools::safeText(r.reason);
  // Status 403 with reason Forbidden and the body {"error":"no token"} gives "403 Forbidden: no
  // token"; an empty body leaves just "403 Forbidden".
  return text.empty() ? status : status + ": " + text;
}

// One request; false with the message printed.
bool exchange(const Options& o, const HttpRequest& request, HttpResponse* pResponse,
              std::ostream& err) {
  HttpUrl url;
  std::string why;
  // Returns without a message, which relies on runBuzzerCtl having already reported a URL that
  // does not parse.
  if (!parseHttpUrl(o.url, &url, &why)) return false;  // checked before
  if (!httpExchange(url, request, o.timeoutMs, pResponse, &why)) {
    failure(err, why);
    return false;
  }
  // True only says that a response came; the callers judge its status code.
  return true;
}

int runStatus(const Options& o, std::ostream& out, std::ostream& err) {
  // words[0] is "status" itself, so one word means no arguments.
  if (o.words.size() != 1) return usageError("status takes no arguments");
  HttpRequest request;
  request.method = "GET";
  request.path = "/api/devices";
  request.headers.push_back({"Accept", "application/json"});
  HttpResponse r;
  if (!exchange(o, request, &r, err)) return tools::kExitFailure;
  if (r.status != 200) return failure(err, "status refused: " + refusalReason(r));
  BSONBuilder parsed;
  if (!parsed.fromJSON(r.body.c_str()).ok()) {
    return failure(err, "the host's device list is not JSON");
  }
  const BSONObject doc = parsed.toObject(false);
  const BSONArray devices = doc.getArray("devices", false);
  // A missing list is a failure, but an empty one is not: the loop then prints nothing and the
  // exit status is 0.
  if (devices.isNull()) return failure(err, "the host's answer has no device list");
  for (BSONPair p = devices.begin(); !devices.isEmpty() && p != devices.end(); ++p) {
    const BSONObject d(p, false);
    // The host cleans what it serves; an older or foreign one may not, and
    // nothing it sends may drive the terminal.
    std::string id;  // the configured id, of any type, in its text form
    getValue(id, "id", d);
    // The tab is written even after an empty field, so the columns keep their places for a script.
    // A full line reads "hall", "1", "connected", "relay=on alarm=off", with tabs between.
    out << tools::safeText(d.getString("name", std::string())) << '\t' << tools::safeText(id)
        << '\t'
        << tools::safeText(d.getString("condition", d.getString("stateText", std::string())))
        << '\t';
    const BSONObject outputs = d.getObject("outputs", false);
    // Serves twice: it leaves out the blank before the first output, and if still true after the
    // loop it shows that there were no outputs.
    bool first = true;
    for (BSONPair bit = outputs.begin(); !outputs.isEmpty() && bit != outputs.end(); ++bit) {
      // Accepts true/false as well as numbers, where anything but 0 is on.
      const bool on = bit.type() == BSON_TYPE_BOOL ? bit.getBool() : bit.getInt32() != 0;
      out << (first ? "" : " ") << tools::safeText(outputName(bit.key())) << '='
          << (on ? "on" : "off");
      first = false;
    }
    if (first) out << "no report yet";
    const std::string reason = d.getString("conditionReason", std::string());
    // The fifth field, with its tab, is there only when the host gives a reason.
    if (!reason.empty()) out << '\t' << tools::safeText(reason);
    out << '\n';
  }
  return tools::kExitOk;
}

int runSet(const Options& o, std::ostream& out, std::ostream& err) {
  // The least is three words: "set", the name and one assignment.
  if (o.words.size() < 3) return usageError("set needs a device name and OUTPUT=on|off");
  const std::string& name = o.words[1];
  if (name.empty()) return usageError("the device name is empty");
  // The map refuses duplicates and fixes the order of the body: "relay=on alarm=off" is sent as
  // alarm 0, then relais 1.
  std::map<std::string, int32_t> values;  // body key -> 0 or 1
  for (size_t i = 2; i < o.words.size(); ++i) {
    const std::string& word = o.words[i];
    const size_t eq = word.find('=');
    const std::string output = word.substr(0, eq);
    // A word without '=' gets an empty value, so a bare "relay" passes the name check and is
    // refused below for its value.
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    std::string key;
    // Only relay has a different key in the request body; the other words are used unchanged.
    if (output == "relay") key = "relais";
    else if (output == "alarm" || output == "mute" || output == "highfreq") key = output;
    else
      return usageError("unknown output '" + tools::safeText(output) +
                        "' (relay, alarm, mute or highfreq)");
    // -1 marks a value that is neither on/1 nor off/0.
    int32_t bit = -1;
    if (value == "on" || value == "1") bit = 1;
    if (value == "off" || value == "0") bit = 0;
    if (bit < 0)
      return usageError(output + " takes on or off, not '" + tools::safeText(value) + "'");
    // emplace leaves an existing entry alone and reports false, so "relay=on relay=off" is an
    // error instead of the last one winning.
    if (!values.emplace(key, bit).second) return usageError(output + " given twice");
  }
  if (o.tokenFile.empty()) return usageError("set needs --token-file");
  std::string token, why;
  // Read only once the whole command line is good, so a typing mistake is reported as such even
  // when the file is unreadable.
  if (!readToken(o.tokenFile, &token, &why)) return failure(err, why);

  BSONBuilder body;
  for (const auto& v : values) body.appendInt32(v.first, v.second);
  HttpRequest request;
  request.method = "POST";
  // A '/', '?' or blank in a device name would otherwise change the path or break the request
  // line.
  request.path = "/api/devices/" + percentEncode(name) + "/outputs";
  // Relies on readToken having refused control characters, which could end this header early.
  request.headers.push_back({"Authorization", "Bearer " + token});
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Accept", "application/json"});
  request.body = body.toObject(false).toJSON();
  HttpResponse r;
  if (!exchange(o, request, &r, err)) return tools::kExitFailure;
  // Any 2xx status counts as done here, whereas runStatus takes only 200.
  if (r.status < 200 || r.status > 299) {
    return failure(err, "set " + tools::safeText(name) + " refused: " + refusalReason(r));
  }
  // The answer as JSON when it is (its writer escapes control characters),
  // else as cleaned text: nothing the host sends may drive the terminal.
  BSONBuilder answer;
  const std::string text = !r.body.empty() && answer.fromJSON(r.body.c_str()).ok()
                               ? tools::validUtf8(answer.toObject(false).toJSON())
                               : tools::safeText(r.body);
  out << text << '\n';
  return tools::kExitOk;
}

}  // namespace

int runBuzzerCtl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  const int parsed = parseOptions(args, out, &o);
  // -1 means that help or version text was printed, which is a success; a positive value is
  // already the exit status.
  if (parsed != 0) return parsed < 0 ? tools::kExitOk : parsed;
  HttpUrl url;
  std::string why;
  // Checked before the command word, so a bad URL is reported first, and for either command.
  if (!parseHttpUrl(o.url, &url, &why)) return usageError("--url: " + why);
  // Must come before the lines below, which read words[0].
  if (o.words.empty()) return usageError("no command (status or set)");
  if (o.words[0] == "status") return runStatus(o, out, err);
  if (o.words[0] == "set") return runSet(o, out, err);
  return usageError("unknown command '" + tools::safeText(o.words[0]) + "' (status or set)");
}

}  // namespace buzzerctl
}  // namespace quorvi
