#include "tools/buzzerhost/hostOptions.h"

#include "tools/alarmunit/programSupport.h"
#include "tools/buzzerhost/status/listenAddress.h"

namespace quorvi {
namespace buzzerhost {

namespace {

bool parseInt(const std::string& text, long lo, long hi, int32_t* pValue) {
  long value = 0;
  if (!buzzer::parseWholeNumber(text, 10, lo, hi, &value)) return false;
  *pValue = static_cast<int32_t>(value);
  return true;
}

// "[N:]status", "[N:]set=RELAY,BUZZER", "[N:]version", "[N:]config",
// "[N:]replace=FILE".
bool parseRequest(const std::string& text, HostRequest* pRequest) {
  HostRequest request;
  request.text = text;
  std::string rest = text;
  // A poll number comes before the request's name, so a colon after the
  // '=' belongs to the value (a file path may hold one).
  const size_t colon = rest.find(':');
  if (colon != std::string::npos && colon < rest.find('=')) {
    if (!parseInt(rest.substr(0, colon), 0, 1000000000, &request.afterPoll)) return false;
    rest = rest.substr(colon + 1);
  }
  const size_t eq = rest.find('=');
  const std::string name = rest.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : rest.substr(eq + 1);
  const bool hasValue = eq != std::string::npos;
  if (name == "status" && !hasValue) {
    request.kind = HostRequest::kStatus;
  } else if (name == "version" && !hasValue) {
    request.kind = HostRequest::kVersion;
  } else if (name == "config" && !hasValue) {
    request.kind = HostRequest::kConfig;
  } else if (name == "replace" && !value.empty()) {
    request.kind = HostRequest::kReplace;
    request.file = value;
  } else if (name == "set") {
    const size_t comma = value.find(',');
    if (comma == std::string::npos ||
        !parseInt(value.substr(0, comma), 0, 1, &request.relay) ||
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

std::string defaultModulePath() {
#ifdef BUZZERHOST_DEFAULT_MODULE
  return BUZZERHOST_DEFAULT_MODULE;
#else
  return "libbuzzer.so";
#endif
}

bool parseHostOptions(const std::vector<std::string>& args, HostOptions* pOptions,
                      std::string* pError) {
  HostOptions options;
  options.modulePath = defaultModulePath();
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') {
      options.configs.push_back(arg);
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
    bool good = true;
    if (name == "--help" || name == "-h") {
      good = !hasValue;
      options.help = true;
    } else if (name == "--module") {
      good = !value.empty();
      options.modulePath = value;
    } else if (name == "--simulate") {
      options.simulate = true;
      options.simulation = value;
    } else if (name == "--interval") {
      good = parseInt(value, 0, 86400000, &options.intervalMs);
    } else if (name == "--polls") {
      good = parseInt(value, 0, 1000000000, &options.polls);
    } else if (name == "--trace") {
      good = !hasValue;
      options.trace = true;
    } else if (name == "--verbose" || name == "-v") {
      good = parseInt(value, 0, 9, &options.verbosity);
    } else if (name == "--vmodule") {
      good = hasValue;
      options.vmodule = value;
    } else if (name == "--request") {
      HostRequest request;
      good = parseRequest(value, &request);
      options.requests.push_back(request);
    } else if (name == "--http") {
#ifndef QUORVI_BUZZERHOST_HTTP
      *pError = "'" + arg + "': this buzzerhost was built without the status pages "
                "(libmicrohttpd and libxslt were not found)";
      return false;
#endif
      std::string address;
      uint16_t port = 0;
      good = parseListenAddress(value, &address, &port);
      options.http = value;
    } else if (name == "--name") {
      good = !value.empty();
      options.hostName = value;
    } else {
      *pError = "unknown option '" + arg + "'";
      return false;
    }
    if (!good) {
      *pError = "bad value in '" + arg + "'";
      return false;
    }
  }
  if (!options.help && options.configs.empty()) {
    *pError = "no device configuration file given";
    return false;
  }
  *pOptions = options;
  return true;
}

std::string hostUsage(const std::string& program) {
  return "usage: " + program + " [OPTIONS] CONFIG.json [CONFIG.json...]\n"
"\n"
"Device-service host for the buzzer module on a development machine. Loads\n"
"the module, creates one device per JSON configuration file, connects them,\n"
"polls them and runs the control requests given. Every state change, data\n"
"report, poll and request result goes to standard output as one JSON line;\n"
"log messages go to standard error. Ctrl-C or SIGTERM shuts down cleanly:\n"
"disconnect, destroy the reports, destroy the devices.\n"
"\n"
"Each output line is a JSON object whose \"event\" says what it is: module,\n"
"create, connect, state (a state change), report (a changed data report),\n"
"poll (every GetData with its status, report and start time \"ms\" in\n"
"milliseconds since the epoch), request, trace (serial bytes in hex),\n"
"disconnect, release, http (where the status pages listen).\n"
"\n"
"Options:\n"
"  --module=PATH        the module to load (default " + defaultModulePath() + ")\n"
"  --simulate[=SETTINGS]\n"
"                       run each device against a simulated alarm unit on a\n"
"                       pseudo-terminal: the configuration is copied to a\n"
"                       temporary file whose comstr names that terminal.\n"
"                       SETTINGS as for the alarmunit program, e.g.\n"
"                       state=0x05,delay=50,extra=0xf0,drop=3,silent\n"
"  --interval=MS        poll every MS milliseconds (default: the refresh\n"
"                       interval of the last report, in seconds)\n"
"  --polls=N            stop after N polls (default: run until interrupted)\n"
"  --request=[N:]REQ    after poll N (0 = right after connecting, the default)\n"
"                       send REQ to every device; repeatable. REQ is one of:\n"
"                         status           IoControl \"status\"\n"
"                         set=RELAY,BUZZER IoControl \"set\", each 0 or 1\n"
"                         version          GetProperty \"version\"\n"
"                         config           GetProperty \"config.current\"\n"
"                         replace=FILE     SetProperty \"config.current\" with FILE\n"
"  --http=[ADDR:]PORT   serve the status pages on PORT of ADDR (default\n"
"                       127.0.0.1; port 0 picks a free one, printed in an\n"
"                       \"http\" line): / (the page), /status.xml,\n"
"                       /status.xsl, /api/devices (JSON), /metrics\n"
"  --name=TEXT          the host's name on the status pages (default: the\n"
"                       machine's host name)\n"
"  --trace              print the serial traffic in hex\n"
"  -v=N, --verbose=N    glog verbosity (3 shows the device's messages)\n"
"  --vmodule=LIST       glog per-file verbosity, e.g. buzzerDevice=3\n"
"  -h, --help           this text\n"
"\n"
"Exit status: 0 after a clean run, 1 when the module or a device could not\n"
"be set up, 2 for bad arguments.\n";
}

}  // namespace buzzerhost
}  // namespace quorvi
