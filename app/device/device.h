// The device-service host contract: the interfaces through which a host drives
// the devices of a loaded module (IDevice, IDeviceDataReport), the host objects
// a device calls back (IDeviceListener, ITraceProvider), the device states and
// the entry points a module exports.
//
// Every virtual operation keeps its slot: host and module are built apart and
// meet only through these tables, so nothing may be inserted or reordered.
#ifndef QUORVI_APP_DEVICE_DEVICE_H_
#define QUORVI_APP_DEVICE_DEVICE_H_

#include <cstdint>
#include <ctime>
#include <string>

#include "app/common/document/document.h"
#include "app/common/status.h"
#include "assets/lib/serial/xpltrace.h"

class IDeviceListener;
class ITraceProvider;

namespace quorvi {

// Device states as GetState returns them and OnStateChanged passes them.
enum DeviceState : int32_t {
  kNoData = 0,          // not connected: no port open
  kInitializing = 1,    // port open, the unit is being probed
  kNotResponding = 2,   // port open, the unit does not answer
  kStateReserved3 = 3,  // the host's; accepted like 2 and 4
  kConnected = 4,       // the unit answered
};

// The name the device and the host show for a state ("kConnected", ...),
// or null for a value that names no state.
inline const char* deviceStateName(int32_t state) {
  switch (state) {
    case kNoData:
      return "kNoData";
    case kInitializing:
      return "kInitializing";
    case kNotResponding:
      return "kNotResponding";
    case kStateReserved3:
      return "state 3";
    case kConnected:
      return "kConnected";
    default:
      return nullptr;
  }
}

class IDeviceDataReport;

class IDevice {
 public:
  virtual int32_t GetTypeId() = 0;                           // 0
  virtual std::string GetTypeName() = 0;                     // 1
  virtual std::string GetName() = 0;                         // 2
  virtual void SetName(const std::string& name) = 0;         // 3
  virtual int32_t GetState() = 0;                            // 4
  virtual Status Connect() = 0;                              // 5
  virtual Status Disconnect() = 0;                           // 6
  virtual Status GetData(IDeviceDataReport** ppReport) = 0;  // 7
  virtual Status GetProperty(const std::string& name,
                             BSONObject* pProperty) = 0;  // 8
  virtual Status SetProperty(const std::string& name,
                             const BSONObject& value) = 0;     // 9
  virtual bool SetListener(::IDeviceListener* pListener) = 0;  // 10
  virtual Status IoControl(const std::string& code, const BSONObject* pInParam,
                           BSONObject* pOutParam) = 0;  // 11
  // The host's extension point; devices that do not know it keep this.
  virtual Status Extension(int32_t nCode, void* pIn, void* pOut) {  // 12
    (void)nCode;
    (void)pIn;
    (void)pOut;
    return Status::NotImplemented("", nullptr);
  }
  virtual ~IDevice() {}  // 13, 14
};

class IDeviceDataReport {
 public:
  virtual bool GetTime(time_t* pTime) = 0;                                 // 0
  virtual bool FindValue(const std::string& path, BSONValue* pValue) = 0;  // 1
  virtual bool GetDocument(BSONObject* pDocument) = 0;                     // 2
  virtual ~IDeviceDataReport() {}                                          // 3, 4
};

// Entry points of a device module, looked up by name after loading.
typedef IDevice* (*CreateDeviceFunc)(const BSONObject& args, Status* pStatus,
                                     ::ITraceProvider* pTraceProvider);
typedef void (*DestroyDeviceFunc)(IDevice* device);
typedef int (*PluginInitFunc)();

}  // namespace quorvi

// The host's listener. Devices call slots 1 to 3; slot 0 is the host's own.
// Its notifications run on the thread of the device operation that causes
// them, while that operation is still running.
class IDeviceListener {
 public:
  virtual void OnDeviceEvent(quorvi::IDevice* device, int32_t nEvent,
                             int32_t nArg) = 0;  // 0
  virtual void OnDataReport(quorvi::IDevice* device,
                            quorvi::IDeviceDataReport* pReport) = 0;         // 1
  virtual void OnRelease(const std::string& what) = 0;                       // 2
  virtual void OnStateChanged(quorvi::IDevice* device, int32_t nState) = 0;  // 3

 protected:
  ~IDeviceListener() {}
};

// The host's source of serial-line trace settings, consulted at each port open.
class ITraceProvider {
 public:
  virtual bool IsTraceEnabled() = 0;                // 0
  virtual void* GetTraceUserData() = 0;             // 1
  virtual XPLTraceCallback GetTraceCallback() = 0;  // 2

 protected:
  ~ITraceProvider() {}
};

// Provided by the host process; a module calls it from PluginInit.
extern "C" int RegisterDevice(const char* pszType, quorvi::CreateDeviceFunc create,
                              quorvi::DestroyDeviceFunc destroy);

#endif  // QUORVI_APP_DEVICE_DEVICE_H_
