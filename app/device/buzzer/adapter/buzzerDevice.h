// BuzzerDevice: the "buzzer" device type. It drives an alarm unit with four
// outputs (buzzer alarm, relay, mute, high-frequency mode) over a serial line,
// configured by a JSON file, and hands the host data reports of the unit's
// state with change detection.
//
// Locking: the device mutex is held around every serial exchange (Connect,
// Disconnect, GetData, SetProperty, IoControl), around GetData's read-error
// count, report building and change detection, and around the whole of a
// configuration replacement. Listener notifications come without it, except
// the state changes of the re-probe inside GetData: a listener must not call
// Disconnect, GetData, SetProperty or IoControl of the same device from those
// (the mutex is not recursive). The configuration document has a lock of its
// own, held only while a reference to it is taken or replaced, so GetProperty
// and the reports' FindValue never wait for the unit.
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

 private:
  void setState(int32_t state);
  // setState for the outcome of a probe or a state read, which come after
  // the mutex is let go: a Disconnect that came in meanwhile keeps kNoData.
  void setStateUnlessDisconnected(int32_t state);
  // Opens the port when none is open, then probes the unit. With bLocked the
  // caller holds m_mutex; otherwise it is taken around each serial step.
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
};

// The factory and destroyer behind the module's exports.
IDevice* createBuzzerDevice(const BSONObject& args, Status* pStatus,
                            ITraceProvider* pTraceProvider);
void destroyBuzzerDevice(IDevice* device);

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDEVICE_H_
