// Command line of the buzzer host: which module to load, which device
// configurations to run (files and a folder), how to poll, which control requests to send.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTOPTIONS_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTOPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quorvi {
namespace buzzerhost {

// One control request, run after a given poll (0 = right after connecting).
struct HostRequest {
  enum Kind { kStatus, kSet, kVersion, kConfig, kReplace };
  int32_t afterPoll = 0;
  Kind kind = kStatus;
  int32_t relay = 0;   // kSet
  int32_t buzzer = 0;  // kSet
  std::string file;    // kReplace
  std::string text;    // as given on the command line
};

struct HostOptions {
  bool help = false;
  std::string modulePath;             // the module to load
  std::vector<std::string> configs;   // one device per configuration file
  bool simulate = false;              // run each device against a simulated unit
  std::string simulation;             // the simulated unit's settings
  int32_t intervalMs = -1;            // -1: the report's refresh interval
  int32_t polls = 0;                  // 0: until Ctrl-C or SIGTERM
  std::string configDir;              // every *.json in it is a device too; empty: none
  bool linger = false;                // a bounded run keeps serving its pages after its polls
  bool trace = false;                 // print the serial traffic
  bool errorReports = true;           // show error-level debug reports
  int32_t verbosity = 0;              // glog -v
  std::string vmodule;                // glog --vmodule
  std::vector<HostRequest> requests;  // in command-line order
  std::string http;                   // "[ADDR:]PORT" of the status pages; empty: none
  std::string hostName;               // the name the status pages show; empty: the machine's
  std::string controlTokenFile;       // the bearer token of the control routes; empty: read-only
  std::string alertRules;             // the Alertmanager receiver's rules file; empty: none
};

// The module built with this host; the default of --module.
std::string defaultModulePath();

// Parses the arguments after the program name. False with a message when
// they are bad.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions* pOptions,
                      std::string* pError);

std::string hostUsage(const std::string& program);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTOPTIONS_H_
