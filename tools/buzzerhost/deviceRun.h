// One hosted device from its configuration file to its destruction: the
// module's device with the host's listener and trace provider, a simulated
// unit under --simulate, and a thread that connects it (retrying a port
// that cannot be opened with back-off, 1 s doubling to 60 s), polls it at
// the poll interval, runs the command line's requests, and takes a failed
// port back. Control orders and configuration changes from other threads
// are serialised with the polls: every call into the device goes through
// one lock, and through the module gate beside the other devices' calls. The run feeds the status
// model, the one account of the device's health, and prints its event lines.
#ifndef QUORVI_TOOLS_BUZZERHOST_DEVICERUN_H_
#define QUORVI_TOOLS_BUZZERHOST_DEVICERUN_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/device/buzzer/simulator/simulatedUnit.h"
#include "app/device/device.h"
#include "tools/buzzerhost/deviceRegistry.h"
#include "tools/buzzerhost/eventWriter.h"
#include "tools/buzzerhost/hostOptions.h"
#include "tools/buzzerhost/hostSignals.h"
#include "tools/buzzerhost/moduleGate.h"
#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusModel.h"

namespace quorvi {
namespace buzzerhost {

// What every device of a run shares; all outlive the devices.
struct DeviceRunContext {
  const HostOptions* options = nullptr;
  const DeviceType* type = nullptr;
  EventPrinter* printer = nullptr;
  StatusModel* model = nullptr;
  HostSignals* signals = nullptr;  // woken when a bounded run is done or a unit failed
  ModuleGate* gate = nullptr;      // creations apart from device calls; null: none
  // Writes a complaint to standard error ("buzzerhost: TEXT").
  std::function<void(const std::string&)> complain;
  // Which device of the host has that port (as resolvedPortPath gives it)
  // open or is opening it: its name and file, or empty. May be unset.
  std::function<std::string(const std::string& port)> portHolder;
};

class DeviceRun {
 public:
  // config: the configuration file as the run knows it (its key in the
  // host's table); bytes: its content when read; cfgfile: the file the
  // device is created from (a copy under --simulate); unit: the simulated
  // unit, or null.
  DeviceRun(const DeviceRunContext& context, const std::string& config, const std::string& bytes,
            const std::string& cfgfile, std::unique_ptr<buzzer::SimulatedUnit> unit);
  // Stops the thread, disconnects and destroys the device.
  ~DeviceRun();
  DeviceRun(const DeviceRun&) = delete;
  DeviceRun& operator=(const DeviceRun&) = delete;

  // Creates the device (the "create" line); false when the module refused
  // its configuration, with the module's status and the host's reason.
  bool create(Status* pStatus, std::string* pWhy);
  // Starts the thread.
  void start();
  // Tells the thread to end after the exchange in progress, without
  // waiting for it.
  void requestStop();
  // Ends the thread (after the exchange in progress); the device stays
  // connected.
  void stop();
  // Ends the thread, disconnects (the "disconnect" line) and destroys the
  // device (its "release" line); the model shows the device as stopped.
  // removed: the device leaves the model as well.
  void shutDown(bool removed);

  const std::string& config() const { return config_; }
  // The file content the device was made from or last took.
  std::string bytes() const;
  // The name the pages and control know the device by.
  const std::string& name() const { return shownName_; }
  size_t handle() const { return handle_; }
  // A bounded run's polls are done (or its thread ended for another reason).
  bool finished() const;
  // The simulated unit's script failed.
  bool unitFailed() const;
  // The port the device has open or is opening, as resolvedPortPath gives
  // it; empty when none. Never waits for the device.
  std::string openPort() const;

  // What a reload found in the device's configuration file.
  enum class FileChange {
    kUnchanged,  // what the device was made from or last saved
    kChanged,    // applied (SetProperty "config.current"); *pStatus the device's
    kRecreate,   // a change that needs a new device (see needsNewDevice); not applied
    kFailed,     // unreadable, not JSON or failing the check; *pReason why; not applied
  };
  // Reads the configuration file, compares it and applies a change, all
  // between two calls into the device: the device's own save (a control
  // order, a replacement) cannot come between reading the file and
  // comparing it, which would take the file as the operator's change and
  // undo the order.
  FileChange takeFileChange(std::string* pReason, Status* pStatus);
  // Switches outputs for the status server's control routes and answers
  // with the new report.
  ControlResult setOutputs(const OutputChange& change, const std::string& who);

 private:
  class Listener;
  class Trace;
  using Clock = std::chrono::steady_clock;

  void run();
  // Opens the port and probes the unit; false when the port did not open.
  bool connect();
  // One GetData call with its poll line; true when the unit answered. With
  // exchange_ held.
  bool pollLocked();
  // Disconnects a port that failed while running.
  void dropPort(const std::string& why);
  // Runs the command line's requests due after the polls up to
  // throughPoll that have not run yet. On the run's thread.
  void runRequests(int32_t throughPoll);
  void runRequest(const HostRequest& request);
  // Prints a scripted unit's notes; false once its script has failed.
  bool checkUnit();
  int32_t intervalMs() const;
  // Waits until the time, a stop or the simulated unit's failure; false on
  // a stop.
  bool waitUntil(Clock::time_point until);
  bool stopping() const;
  std::string pollReason(const Status& status, const DeviceStatus& figures);
  // Whether the device's configuration file is the original (not a copy).
  bool savesToOriginal() const { return cfgfile_ == config_; }
  void refreshBytes();  // with exchange_ held
  void setOpenPort(const std::string& port);

  const DeviceRunContext context_;
  const std::string config_;
  const std::string cfgfile_;
  std::unique_ptr<buzzer::SimulatedUnit> unit_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Trace> trace_;
  std::string name_;       // as the event lines name it: configured name, else the file
  std::string shownName_;  // as the model shows it
  size_t handle_ = 0;
  bool inModel_ = false;
  int32_t requestsThrough_ = -1;  // the requests due up to this poll have run (run's thread)

  // Every call into the device, and the members the calls change.
  mutable std::mutex exchange_;
  IDevice* device_ = nullptr;
  IDeviceDataReport* report_ = nullptr;
  std::string bytes_;
  int32_t timeoutMs_ = 0;
  bool portOpen_ = false;
  std::string portReason_;  // why the port is not open
  int32_t polls_ = 0;       // poll lines so far
  int32_t intervalMs_ = 0;  // until the next poll

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool finished_ = false;
  bool unitFailed_ = false;
  bool unitFailing_ = false;  // the unit said its script failed; the thread has yet to see it
  std::string openPort_;
  std::thread thread_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_DEVICERUN_H_
