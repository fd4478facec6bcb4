// BuzzerDevice: the "buzzer" device type. It drives an alarm unit with four
// outputs (buzzer alarm, relay, mute, high-frequency mode) over a serial line,
// configured by a JSON file, and hands the host data reports of the unit's
// state with change detection.
//
// Locking: every call may come from any thread. The device mutex is held
// around every serial exchange (Connect, Disconnect, GetData, SetProperty,
// IoControl), around every port open and close together with the state change
// it causes (so the state is kNoData exactly when no port is open), around
// GetData's read-error count, report building and change detection, and
// around the whole of a configuration replacement. Listener notifications
// come without it, except the state changes of the re-probe inside GetData: a
// listener must not call Connect, Disconnect, GetData, SetProperty or
// IoControl of the same device from those (the mutex is not recursive).
// Notifications of calls running at once on different threads may reach the
// listener in either order; GetState always tells the current state. The
// configuration document has a lock of its own, held only while a reference
// to it is taken or replaced, so GetProperty and the reports' FindValue never
// wait for the unit.
#ifndef QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_H_
#define QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/device/buzzer/adapter/guardedDocument.h"
#include "app/device/device.h"

namespace quorvi {
namespace buzzer {

class BuzzerDataReport;

// The module's display name, "Buzzer"; also a new device's name.
extern const char* const kDisplayName;
// The device type registered with the host, "buzzer".
extern const char* const kTypeName;
constexpr int32_t kTypeId = 0x4000;

class BuzzerDevice : public IDevice {
 public:
  BuzzerDevice();
  // Tells the listener OnRelease("ups") and closes a port still open.
  ~BuzzerDevice() override;
  BuzzerDevice(const BuzzerDevice&) = delete;
  BuzzerDevice& operator=(const BuzzerDevice&) = delete;

  int32_t GetTypeId() override;
  std::string GetTypeName() override;
  std::string GetName() override;
  void SetName(const std::string& name) override;
  int32_t GetState() override;
  Status Connect() override;
  Status Disconnect() override;
  Status GetData(IDeviceDataReport** ppReport) override;
  Status GetProperty(const std::string& name, BSONObject* pProperty) override;
  Status SetProperty(const std::string& name, const BSONObject& value) override;
  bool SetListener(IDeviceListener* pListener) override;
  Status IoControl(const std::string& code, const BSONObject* pInParam,
                   BSONObject* pOutParam) override;

  // Reads "cfgfile" from the creation arguments, loads and checks that file.
  Status loadConfig(const BSONObject& args);
  // Checks that a configuration has the keys the device needs.
  static Status checkConfig(const BSONObject& config);
  void setTraceProvider(ITraceProvider* pTraceProvider) { m_pTraceProvider = pTraceProvider; }

 protected:
  // Called by Connect once the port is open and kInitializing announced,
  // before the probe, with no lock held. Does nothing here; a test overrides
  // it to land other calls at that moment.
  virtual void onPortOpened() {}

 private:
  // Makes state the device state; true when that changed it. Callers hold
  // m_mutex, so the state always agrees with the port.
  bool changeState(int32_t state);
  void notifyState(int32_t state);
  // changeState, and the notification when it changed.
  void setState(int32_t state);
  // Without bLocked (Connect): in state kNoData opens the port, then probes
  // the unit, taking m_mutex around each step. With bLocked (the re-probe of
  // GetData) the caller holds m_mutex and the port is open: probes only.
  Status openDevice(bool bLocked);
  Status openPort();
  bool probeUnit();
  void resetLastReport();
  // The exchanges below expect m_mutex to be held.
  Status getBuzzerState();
  Status setBuzzerConfig(const BSONObject& config);
  bool isBuzzerDataReportChanged(BuzzerDataReport* pReport);

  IDeviceListener* m_pListener;
  std::atomic<int32_t> m_eState;
  std::string m_sCfgFile;
  GuardedDocument m_oConfig;
  BSONObject m_oLastReport;
  int32_t m_hPort;
  int32_t m_nTimeout;
  int32_t m_nReadErrors;
  std::atomic<bool> m_bInitialized;
  std::string m_sName;
  std::mutex m_mutex;
  uint8_t m_byProbeReply;
  uint32_t m_nGPIOState;
  ITraceProvider* m_pTraceProvider;
  // Counts the port's closes, so a Connect can tell that a Disconnect came
  // while it had let go of the mutex.
  uint64_t m_nSession;
};

// The factory and destroyer behind the module's exports.
IDevice* createBuzzerDevice(const BSONObject& args, Status* pStatus,
                            ITraceProvider* pTraceProvider);
void destroyBuzzerDevice(IDevice* device);

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_H_
