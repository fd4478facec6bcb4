#include "tools/buzzerhost/hostOptions.h"

#include <getopt.h>

#include <filesystem>
#include <system_error>

#include "app/device/buzzer/simulator/unitScript.h"
#include "tools/buzzerhost/status/listenAddress.h"
#include "tools/common/toolSupport.h"

namespace quorvi {
namespace buzzerhost {

namespace {

// Decimal only, and both bounds are allowed values: the relay's range of 0 to 1 accepts either.
bool parseInt(const std::string& text, int32_t lo, int32_t hi, int32_t* pValue) {
  return tools::parseInt32(text, 10, lo, hi, pValue);
}

// "[N:]status", "[N:]set=RELAY,BUZZER", "[N:]version", "[N:]config",
// "[N:]replace=FILE".
bool parseRequest(const std::string& text, HostRequest* pRequest) {
  // Filled locally and copied out at the end, so a refused text leaves *pRequest as it was.
  HostRequest request;
  request.text = text;
  std::string rest = text;
  // A poll number comes before the request's name, so a colon after the
  // '=' belongs to the value (a file path may hold one).
  const size_t colon = rest.find(':');
  // In "5:status" there is no '=', find() gives npos, and 5 becomes the poll number. In
  // "replace=a:b" the '=' is at 7 and the colon at 9, so the colon stays in the file name.
  if (colon != std::string::npos && colon < rest.find('=')) {
    if (!parseInt(rest.substr(0, colon), 0, 1000000000, &request.afterPoll)) return false;
    rest = rest.substr(colon + 1);
  }
  const size_t eq = rest.find('=');
  // Without an '=' the count is npos, and substr() takes the whole text as the name.
  const std::string name = rest.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
  // Tells "status" from "status=": both have an empty value, but only the first is accepted.
  const bool hasValue = eq != std::string::npos;
  if (name == "status" && !hasValue) {
    request.kind = HostRequest::kStatus;
  } else if (name == "version" && !hasValue) {
    request.kind = HostRequest::kVersion;
  } else if (name == "config" && !hasValue) {
    request.kind = HostRequest::kConfig;
  } else if (name == "replace" && !value.empty()) {
    request.kind = HostRequest::kReplace;
    // Only the name is kept; the file is not opened here.
    request.file = value;
  } else if (name == "set") {
    const size_t comma = value.find(',');
    // "set=1,0" gives relay 1 and buzzer 0. Both numbers are required, so "set", "set=1" and
    // "set=2,0" are refused.
    if (comma == std::string::npos || !parseInt(value.substr(0, comma), 0, 1, &request.relay) ||
        !parseInt(value.substr(comma + 1), 0, 1, &request.buzzer)) {
      return false;
    }
    request.kind = HostRequest::kSet;
  } else {
    return false;
  }
  *pRequest = request;
  return true;
}

}  // namespace

// Tries the most specific place first: the module installed beside the program, then the path
// fixed when the host was built, then a bare file name. Each step is used only if the build
// defines it or the one before gave nothing.
std::string defaultModulePath() {
#ifdef BUZZERHOST_INSTALLED_MODULE
  // An installed host loads the module installed with it, found from the
  // program's own place, so an unpacked or relocated copy works as well.
  std::error_code ec;
  // On Linux this link names the running program, whatever the current directory is. The error
  // code version does not throw for a failed lookup, so the next choice below is used.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Folds ".." in the text of the path: /opt/x/bin joined with ../lib/m.so becomes
    // /opt/x/lib/m.so.
    const std::filesystem::path installed =
        (self.parent_path() / BUZZERHOST_INSTALLED_MODULE).lexically_normal();
    if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
  }
#endif
#ifdef BUZZERHOST_DEFAULT_MODULE
  return BUZZERHOST_DEFAULT_MODULE;
#else
  return "libbuzzer.so";
#endif
}

bool parseHostOptions(const std::vector<std::string>& args, HostOptions* pOptions,
                      std::string* pError) {
  enum {
    kModule = 256,
    kSimulate,
    kInterval,
    kPolls,
    kConfigDir,
    kLinger,
    kTrace,
    kVmodule,
    kRequest,
    kNoErrorReports,
    kHttp,
    kName,
    kControlTokenFile,
    kAlertRules
  };
  static const struct option longOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"module", required_argument, nullptr, kModule},
      {"simulate", optional_argument, nullptr, kSimulate},
      {"interval", required_argument, nullptr, kInterval},
      {"polls", required_argument, nullptr, kPolls},
      {"config-dir", required_argument, nullptr, kConfigDir},
      {"linger", no_argument, nullptr, kLinger},
      {"trace", no_argument, nullptr, kTrace},
      {"verbose", required_argument, nullptr, 'v'},
      {"vmodule", required_argument, nullptr, kVmodule},
      {"request", required_argument, nullptr, kRequest},
      {"no-error-reports", no_argument, nullptr, kNoErrorReports},
      {"http", required_argument, nullptr, kHttp},
      {"name", required_argument, nullptr, kName},
      {"control-token-file", required_argument, nullptr, kControlTokenFile},
      {"alert-rules", required_argument, nullptr, kAlertRules},
      {nullptr, 0, nullptr, 0},
  };
  HostOptions options;
  options.modulePath = defaultModulePath();
  tools::ArgVector argv("buzzerhost", args);
  tools::resetOptionScan();
  int c;
  while ((c = getopt_long(argv.argc(), argv.argv(), ":hv:", longOptions, nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    bool good = true;
    switch (c) {
      case 'h':
        options.help = true;
        break;
      case kModule:
        good = !value.empty();
        options.modulePath = value;
        break;
      case kSimulate:
        options.simulate = true;
        options.simulation = value;
        break;
      case kInterval:
        good = parseInt(value, 0, 86400000, &options.intervalMs);
        break;
      case kPolls:
        good = parseInt(value, 0, 1000000000, &options.polls);
        break;
      case kConfigDir:
        good = !value.empty();
        options.configDir = value;
        break;
      case kLinger:
        options.linger = true;
        break;
      case kTrace:
        options.trace = true;
        break;
      case 'v':
        // "-v=N" is the older spelling of "-v N".
        good = parseInt(value.compare(0, 1, "=") == 0 ? value.substr(1) : value, 0, 9,
                        &options.verbosity);
        break;
      case kVmodule:
        options.vmodule = value;
        break;
      case kRequest: {
        HostRequest request;
        good = parseRequest(value, &request);
        options.requests.push_back(request);
        break;
      }
      case kNoErrorReports:
        options.errorReports = false;
        break;
      case kHttp: {
#ifndef QUORVI_BUZZERHOST_HTTP
        *pError =
            "option '--http': this buzzerhost was built without the status pages "
            "(libmicrohttpd and libxslt were not found)";
        return false;
#endif
        std::string address;
        uint16_t port = 0;
        good = parseListenAddress(value, &address, &port);
        options.http = value;
        break;
      }
      case kName:
        good = !value.empty();
        options.hostName = value;
        break;
      case kControlTokenFile:
        good = !value.empty();
        options.controlTokenFile = value;
        break;
      case kAlertRules:
        good = !value.empty();
        options.alertRules = value;
        break;
      default:
        *pError = tools::optionProblem(c, argv.argv(), longOptions);
        return false;
    }
    if (!good) {
      *pError = "bad value '" + value + "' for option '" + argv.argv()[optind - 1] + "'";
      return false;
    }
  }
  for (int i = optind; i < argv.argc(); ++i) options.configs.push_back(argv.argv()[i]);
  if (options.help) {
    *pOptions = options;
    return true;
  }
  if (!options.controlTokenFile.empty() && options.http.empty()) {
    *pError = "--control-token-file needs the status pages (--http)";
    return false;
  }
  if (!options.alertRules.empty() && options.controlTokenFile.empty()) {
    *pError = "--alert-rules needs a control token (--control-token-file)";
    return false;
  }
  if (options.configs.empty() && options.configDir.empty()) {
    *pError = "no device configuration file or --config-dir given";
    return false;
  }
  if (options.linger && (options.polls == 0 || options.http.empty())) {
    *pError = "--linger needs --polls and --http";
    return false;
  }
  for (const HostRequest& request : options.requests) {
    if (options.polls != 0 && request.afterPoll > options.polls) {
      *pError = "request '" + request.text + "' comes after poll " +
                std::to_string(request.afterPoll) + ", but the run stops after poll " +
                std::to_string(options.polls);
      return false;
    }
  }
  *pOptions = options;
  return true;
}

std::string hostUsage(const std::string& program) {
  return "usage: " + program +
         " [OPTIONS] [CONFIG.json...]\n"
         "\n"
         "Device-service host for the buzzer module. Loads the module, creates one\n"
         "device per JSON configuration file (those named and, with --config-dir,\n"
         "every *.json of a folder), connects them and polls each on a thread of its\n"
         "own, runs the control requests given, and serves the status pages with\n"
         "--http. Every state change, data report, poll and request result goes to\n"
         "standard output as one JSON line; log messages, the error reports of the\n"
         "serial layer and, at the end, one summary line per device go to standard\n"
         "error.\n"
         "\n"
         "No device takes the others down: a port that cannot be opened (missing,\n"
         "locked, not a terminal) is shown as \"port failed\" with the reason and tried\n"
         "again after 1 s, doubling up to 60 s, so a unit plugged in later is picked\n"
         "up; a port that fails while running (the adapter pulled) is closed and\n"
         "taken back the same way. A configuration the device refuses is skipped\n"
         "(and tried again at a reload once it changes).\n"
         "\n"
         "Signals: SIGINT or SIGTERM shut down cleanly (disconnect, destroy the\n"
         "reports, destroy the devices). SIGHUP reloads the configuration files: a\n"
         "new file makes and connects a device, a removed one disconnects and\n"
         "destroys its device, a changed one is given to the device (SetProperty\n"
         "\"config.current\") or, when its comstr, timeout, name or id changed, makes\n"
         "a new device; a file that no longer loads or passes the check leaves its\n"
         "device as it is. Each outcome is a \"reload\" line; the other devices poll on.\n"
         "\n"
         "Options (--opt=VALUE and --opt VALUE both work, except for --simulate):\n"
         "  --module=PATH        the module to load (default " +
         defaultModulePath() +
         ")\n"
         "  --config-dir=DIR     every *.json in DIR (sorted by name) is a device too;\n"
         "                       re-read at SIGHUP\n"
         "  --simulate[=SETTINGS]\n"
         "                       run each device against a simulated alarm unit on a\n"
         "                       pseudo-terminal: the configuration is copied to a\n"
         "                       temporary file whose comstr names that terminal (a run\n"
         "                       that cannot make the copies ends with status 1 before\n"
         "                       any device). SETTINGS as for the alarmunit program,\n"
         "                       e.g. state=0x05,delay=50,extra=0xf0,drop=3,silent\n"
         "  --simulate=script:FILE.q[,NAME=VALUE...]\n"
         "                       the same with a scripted unit (below) for each device;\n"
         "                       its notes are note lines, and a script error ends\n"
         "                       the run (exit status 4)\n"
         "  --interval=MS        poll every MS milliseconds (default: the refresh\n"
         "                       interval of the last report, in seconds)\n"
         "  --polls=N            a bounded run: each device has N turns, a turn being a\n"
         "                       poll or, while its port cannot be opened, a connect\n"
         "                       attempt (default: a service run, until a stop signal)\n"
         "  --linger             with --polls and --http: after the polls keep serving\n"
         "                       the pages until a stop signal\n"
         "  --request=[N:]REQ    after poll N (0 = right after connecting, the default;\n"
         "                       at most --polls) send REQ to every device; repeatable.\n"
         "                       REQ is one of:\n"
         "                         status           IoControl \"status\": query the unit\n"
         "                         set=RELAY,BUZZER IoControl \"set\": switch the relay and\n"
         "                                          the buzzer alarm on (1) or off (0);\n"
         "                                          the same byte switches mute off and\n"
         "                                          leaves the high-frequency mode as it\n"
         "                                          is; then the unit is queried\n"
         "                         version          GetProperty \"version\"\n"
         "                         config           GetProperty \"config.current\"\n"
         "                         replace=FILE     SetProperty \"config.current\" with the\n"
         "                                          JSON FILE: the host checks it first\n"
         "                                          and sends only a file that passes;\n"
         "                                          the device saves it over its\n"
         "                                          configuration file and writes all\n"
         "                                          four outputs from it\n"
         "  --http=[ADDR:]PORT   serve the status pages on PORT of ADDR (default\n"
         "                       127.0.0.1 only; port 0 picks a free one, printed in\n"
         "                       an \"http\" line): / (the page), /status.xml,\n"
         "                       /status.xsl, /api/devices (JSON), /metrics\n"
         "  --name=TEXT          the host's name on the status pages (default: the\n"
         "                       machine's host name)\n"
         "  --control-token-file=PATH\n"
         "                       accept control requests on the status pages with\n"
         "                       \"Authorization: Bearer TOKEN\", TOKEN read from PATH\n"
         "                       (owned by this user, mode 600 or 400, else the host\n"
         "                       does not start): POST /api/devices/NAME/outputs with\n"
         "                       {\"relais\":1,\"alarm\":0,\"mute\":0,\"highfreq\":0}\n"
         "                       (any of them) answers the new report. Without it the\n"
         "                       pages are read-only (control requests get 403)\n"
         "  --alert-rules=FILE   with --control-token-file: POST /api/alertmanager\n"
         "                       takes Alertmanager webhooks (payload version 4), and\n"
         "                       the JSON FILE says which alerts switch which outputs\n"
         "                       of which device (see OPERATING.md)\n"
         "  --trace              print the serial traffic in hex\n"
         "  --no-error-reports   do not show the serial layer's error reports (why a\n"
         "                       port did not open: missing, locked, not a terminal)\n"
         "  -v N, --verbose=N    glog verbosity (3 shows the device's messages)\n"
         "  --vmodule=LIST       glog per-file verbosity, e.g. buzzerDevice=3\n"
         "  -h, --help           this text\n"
         "  --                   end of options\n"
         "\n"
         "Output lines. Each is one JSON object; \"event\" says what it is and\n"
         "\"device\" names the device (its configured name, else the file):\n"
         "  module      path, displayName, init (PluginInit's result), type\n"
         "  create      config, cfgfile, simulated (the terminal, with --simulate),\n"
         "              status\n"
         "  connect     device, status, state (state name after the probe), reason\n"
         "              (when the port did not open; it is tried again)\n"
         "  state       device, state (0 kNoData, 1 kInitializing, 2 kNotResponding,\n"
         "              4 kConnected), name\n"
         "  report      device, time, document (a data report whose outputs moved)\n"
         "  poll        device, poll (1, 2, ...), status, document (null without a\n"
         "              report), answered (true when the unit answered), reason (why\n"
         "              not: no answer within the time-out, or the port error; null\n"
         "              when it did), ms (when the poll started, in milliseconds since\n"
         "              the epoch)\n"
         "  request     device, request (as given), status, result (null or a\n"
         "              document); a replace also check (the host's check of the\n"
         "              file), sent, saved (whether the device's file now holds it)\n"
         "              and note (what became of the configuration and the outputs)\n"
         "  control     device, who (the client), change, outcome (done, refused),\n"
         "              reason, report: an output switched through the status pages\n"
         "  reload      config, outcome (added, removed, changed, recreated,\n"
         "              unchanged, failed), reason, status (changed: the device's)\n"
         "  reloaded    added, removed, changed, recreated, unchanged, failed, ms\n"
         "  trace       device, port, kind (sent, received, lines read, lines set),\n"
         "              bytes (hex)\n"
         "  note        device, unitMs (since the unit started), text: a scripted\n"
         "              unit's note\n"
         "  disconnect  device, status\n"
         "  release     device, what\n"
         "  event       device, code, arg\n"
         "  http        address, port (where the status pages listen, with --http)\n"
         "Statuses are texts: \"OK\", or a code and its message such as\n"
         "\"Failed: Buzzer Device get BuzzerState\".\n"
         "\n"
         "Exit status:\n"
         "  0  a clean run: a service run told to stop, or a bounded run in which\n"
         "     every device answered at least one poll\n"
         "  1  the module could not be loaded, the simulation or the status pages\n"
         "     could not be set up, or (bounded run) a configuration was refused\n"
         "  2  bad arguments\n"
         "  3  bounded run: a device never answered a poll (the connect probe does\n"
         "     not count)\n"
         "  4  a simulated unit's script failed\n"
         "\n" +
         buzzer::unitScriptHelp();
}

}  // namespace buzzerhost
}  // namespace quorvi
