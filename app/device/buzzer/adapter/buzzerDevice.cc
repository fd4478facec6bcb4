#include "app/device/buzzer/adapter/buzzerDevice.h"

#include <glog/logging.h>

#include <bitset>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#include "app/common/logging.h"
#include "app/device/buzzer/config/buzzerConfigCheck.h"
#include "app/device/buzzer/protocol/alarmProtocol.h"
#include "app/device/buzzer/adapter/buzzerDataReport.h"
#include "assets/lib/serial/comstr.h"
#include "assets/lib/serial/xplport.h"

namespace quorvi {
namespace buzzer {

const char* const kDisplayName = "Buzzer";
const char* const kTypeName = "buzzer";

namespace {

constexpr int32_t kDefaultTimeoutMs = 1000;
constexpr int32_t kPortBufferSize = 128;
constexpr int32_t kMaxReadErrors = 3;
constexpr int kConfigAnswerWaits = 5;
constexpr const char* kVersion = "0.00.1";
constexpr const char* kConfigProperty = "config.current";

std::bitset<8> bits(uint32_t value) { return std::bitset<8>(value & 0xFF); }

// The configured time-out in milliseconds, truncated toward zero. Values
// the 32-bit unsigned wait cannot take as meant are clamped: negative or
// not-a-number to 0, beyond the 32-bit range to its largest value.
int32_t timeoutFromNumber(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(ms);
}

// Writes one byte after discarding whatever input is already waiting, so
// the byte read next answers this write and not an earlier one. Returns
// what XPLWrite returns; 0 when no port is open.
int32_t sendByte(int32_t hPort, uint8_t byte) {
  if (hPort == 0) return 0;
  XPLFlushInput(hPort);
  return XPLWrite(hPort, &byte, 1);
}

bool receiveByte(int32_t hPort, int32_t timeoutMs, uint8_t* pByte) {
  if (hPort == 0) return false;
  return XPLGetCharTimeout(hPort, pByte, static_cast<uint32_t>(timeoutMs)) == 1;
}

// Runs fn with the mutex held, taking it unless the caller already holds it.
template <typename Fn>
auto underLock(std::mutex& mutex, bool bHeld, Fn fn) -> decltype(fn()) {
  if (bHeld) return fn();
  std::lock_guard<std::mutex> lock(mutex);
  return fn();
}

const char* stateName(int32_t state) {
  const char* name = deviceStateName(state);
  return name != nullptr ? name : "invalid state";
}

// Local time as "dd.mm.yyyy hh:mm:ss"; empty when it cannot be converted.
std::string markerTimeText(time_t now) {
  struct tm local;
  char text[64];
  if (localtime_r(&now, &local) == nullptr ||
      strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local) == 0) {
    return std::string();
  }
  return text;
}

}  // namespace

BuzzerDevice::BuzzerDevice()
    : m_pListener(nullptr),
      m_eState(kNoData),
      m_hPort(0),
      m_nTimeout(kDefaultTimeoutMs),
      m_nReadErrors(0),
      m_bInitialized(false),
      m_sName(kDisplayName),
      m_byProbeReply(0),
      m_nGPIOState(0),
      m_pTraceProvider(nullptr),
      m_nSession(0) {}

BuzzerDevice::~BuzzerDevice() {
  if (m_pListener != nullptr) m_pListener->OnRelease("ups");
  // The host should have disconnected; a port left open would stay locked
  // in the port table for the rest of the process.
  if (m_hPort != 0) XPLClose(m_hPort);
}

int32_t BuzzerDevice::GetTypeId() { return kTypeId; }
std::string BuzzerDevice::GetTypeName() { return kTypeName; }
std::string BuzzerDevice::GetName() { return m_sName; }
void BuzzerDevice::SetName(const std::string& name) { m_sName = name; }
int32_t BuzzerDevice::GetState() { return m_eState; }

bool BuzzerDevice::SetListener(IDeviceListener* pListener) {
  m_pListener = pListener;
  return true;
}

bool BuzzerDevice::changeState(int32_t state) { return m_eState.exchange(state) != state; }

void BuzzerDevice::notifyState(int32_t state) {
  if (m_pListener != nullptr) m_pListener->OnStateChanged(this, state);
}

void BuzzerDevice::setState(int32_t state) {
  if (changeState(state)) notifyState(state);
}

// ---- connection ----

Status BuzzerDevice::Connect() {
  VLOG(3) << "BuzzerDevice::Connect()";
  const Status result = openDevice(false);
  VLOG(3) << "Buzzer Device Connect " << result.toString();
  return result;
}

Status BuzzerDevice::openDevice(bool bLocked) {
  if (bLocked) {
    // The re-probe of GetData: the port is open and stays so, the caller
    // holding the mutex throughout.
    setState(kInitializing);
    const bool answered = probeUnit();
    if (answered) m_bInitialized = true;
    setState(answered ? kConnected : kNotResponding);
    return Status::OK();
  }

  // Connect. The state is decided and changed together with the port, under
  // the mutex, so a Disconnect can come only before (then this Connect opens
  // the port) or after (then it closes it and sets kNoData). Notifications
  // are made after the mutex is let go.
  uint64_t session = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_eState) {
      case kNoData:
        break;
      case kNotResponding:
      case kStateReserved3:
      case kConnected:
        return Status::OK();
      default:
        return Status::Unexpected("connect during state unknown.");
    }
    const Status opened = openPort();
    if (!opened.ok()) return opened;
    session = m_nSession;
    changeState(kInitializing);
  }
  notifyState(kInitializing);
  onPortOpened();

  int32_t outcome = kNoData;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A Disconnect since the port opened (from the listener, or another
    // thread) has closed it and set kNoData: that stays, and a port opened
    // again since then belongs to the Connect that opened it.
    if (m_nSession != session) return Status::OK();
    const bool answered = probeUnit();
    if (answered) m_bInitialized = true;
    outcome = answered ? kConnected : kNotResponding;
    if (!changeState(outcome)) return Status::OK();
  }
  notifyState(outcome);
  return Status::OK();
}

Status BuzzerDevice::openPort() {
  if (m_hPort != 0) return Status::OK();
  const BSONObject config = m_oConfig.snapshot();
  const std::string comstr = config.getString("comstr", std::string());
  void* pTraceUserData = nullptr;
  XPLTraceCallback traceCallback = nullptr;
  if (m_pTraceProvider != nullptr && m_pTraceProvider->IsTraceEnabled()) {
    pTraceUserData = m_pTraceProvider->GetTraceUserData();
    traceCallback = m_pTraceProvider->GetTraceCallback();
  }
  m_nTimeout = timeoutFromNumber(config.getNumber("timeout", 0.0));

  XPLDCB dcb;
  memset(&dcb, 0, sizeof dcb);
  if (XPLBuildDCB(comstr.c_str(), &dcb, nullptr) == 0) {
    return Status::Failed("XPLBuildDCB: " + comstr, std::string());
  }
  const int32_t hPort =
      XPLOpen(&dcb, kPortBufferSize, kPortBufferSize, pTraceUserData, traceCallback);
  if (hPort <= 0) return Status::Failed("XPLOpen: " + comstr, std::string());
  m_hPort = hPort;
  return Status::OK();
}

bool BuzzerDevice::probeUnit() {
  if (sendByte(m_hPort, kQueryByte) != 1) return false;
  uint8_t reply = 0;
  if (!receiveByte(m_hPort, m_nTimeout, &reply)) return false;
  m_byProbeReply = reply;
  resetLastReport();
  return true;
}

void BuzzerDevice::resetLastReport() {
  // A marker no buzzer section can equal, so the first report after a
  // probe always counts as changed.
  BSONBuilder marker;
  BSONBuilder report;
  BSONBuilder buzzer;
  marker.beginDocument("report", &report);
  report.appendString("time", markerTimeText(time(nullptr)));
  marker.endDocument(&report);
  marker.beginDocument("buzzer", &buzzer);
  buzzer.appendInt32("HIGHFREQ", m_byProbeReply);
  marker.endDocument(&buzzer);
  m_oLastReport = marker.toObject(false);
}

Status BuzzerDevice::Disconnect() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hPort == 0) return Status::OK();
    if (XPLClose(m_hPort) == 0) return Status::Failed("can not close com port");
    m_hPort = 0;
    ++m_nSession;
    if (!changeState(kNoData)) return Status::OK();
  }
  notifyState(kNoData);
  return Status::OK();
}

// ---- configuration ----

Status BuzzerDevice::loadConfig(const BSONObject& args) {
  if (!getValue(m_sCfgFile, "cfgfile", args, false)) {
    return Status::InvalidArgument("invalid BSON arguments");
  }
  BSONObject config;
  if (!loadJSON(m_sCfgFile, &config).ok()) {
    return Status::InvalidArgument("invalid BSON arguments");
  }
  m_oConfig.replace(config);
  return checkConfig(config);
}

Status BuzzerDevice::checkConfig(const BSONObject& config) { return checkBuzzerConfig(config); }

Status BuzzerDevice::SetProperty(const std::string& name, const BSONObject& value) {
  if (name != kConfigProperty) return Status::Failed("Unknown parameter:", name);
  // Held throughout, so concurrent replacements cannot leave the file with
  // another configuration than the one in use.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_oConfig.replace(value);
  const Status check = checkConfig(value);
  const Status save = check.ok() ? saveJSON(m_sCfgFile, value) : Status::OK();
  const Status write = setBuzzerConfig(value);
  // The outputs are written in every case, but a configuration that was
  // refused or not saved is never answered with OK.
  if (!check.ok()) return check;
  if (!save.ok()) return save;
  return write;
}

Status BuzzerDevice::setBuzzerConfig(const BSONObject& config) {
  short highFreq = 0;
  short relay = 0;
  short mute = 0;
  short alarm = 0;
  if (!getValue(highFreq, "highfreq", config) || !getValue(relay, "relais", config) ||
      !getValue(mute, "mute", config) || !getValue(alarm, "alarm", config)) {
    return Status::Failed("Buzzer Device set BuzzerConfig");
  }
  const uint8_t output = fullOutputByte(highFreq != 0, relay != 0, mute != 0, alarm != 0);
  if (sendByte(m_hPort, output) == 0) return Status::Failed("Writing to Buzzer Device");
  uint8_t reply = 0;
  bool answered = false;
  for (int wait = 0; wait < kConfigAnswerWaits && !answered; ++wait) {
    answered = receiveByte(m_hPort, m_nTimeout, &reply);
  }
  VLOG(3) << "Buzzer Device GPIO Write: " << bits(output);
  if (!answered) return Status::Failed("Reading from Buzzer Device");
  m_nGPIOState = reply;
  return Status::OK();
}

// ---- data ----

Status BuzzerDevice::getBuzzerState() {
  uint8_t reply = 0;
  if (sendByte(m_hPort, kQueryByte) == 0 || !receiveByte(m_hPort, m_nTimeout, &reply)) {
    return Status::Failed("Buzzer Device get BuzzerState");
  }
  m_nGPIOState = reply;
  VLOG(3) << "Buzzer Device GPIOState:" << bits(m_nGPIOState);
  return Status::OK();
}

Status BuzzerDevice::GetData(IDeviceDataReport** ppReport) {
  if (ppReport == nullptr) return Status::InvalidPointer("Buzzer Device Get Data Bad parameter.");
  *ppReport = nullptr;
  const int32_t state = m_eState;
  if (state == kNoData || state == kInitializing) {
    return Status::Unexpected("Get Data during state kNoData|kInitializing.");
  }
  if (state != kNotResponding && state != kStateReserved3 && state != kConnected) {
    return Status::Unexpected("Buzzer Device Get Data during state unknown.");
  }

  if (!m_bInitialized) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A Disconnect since the state was read has closed the port: the
    // re-probe must not open it again.
    if (m_hPort == 0) return Status::Unexpected("Get Data during state kNoData|kInitializing.");
    if (!openDevice(true).ok()) return Status::Failed("Get Data during state not OK.");
  }

  // The query, the error count, the report (which reads the state word), the
  // change detection and the state change run under the mutex, so a
  // concurrent call cannot change the state word or the last report in
  // between, and a Disconnect cannot come between the read and the state it
  // leads to; the notifications come after it is released.
  std::unique_ptr<BuzzerDataReport> report;
  Status result;
  bool changed = false;
  int32_t newState = kNoData;
  bool stateChanged = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hPort == 0) return Status::Unexpected("Get Data during state kNoData|kInitializing.");
    VLOG(3) << "getBuzzerState: " << bits(m_nGPIOState);
    result = getBuzzerState();
    if (!result.ok()) {
      if (m_nReadErrors < kMaxReadErrors) ++m_nReadErrors;
      if (m_nReadErrors < kMaxReadErrors) return Status::OK();
      newState = kNotResponding;
    } else {
      report.reset(new BuzzerDataReport(&m_nGPIOState, &m_oConfig, time(nullptr)));
      m_nReadErrors = 0;
      newState = kConnected;
      result = report->fillReport();
      if (result.ok()) changed = isBuzzerDataReportChanged(report.get());
    }
    stateChanged = changeState(newState);
  }
  if (stateChanged) notifyState(newState);
  if (!report || !result.ok()) return result;

  *ppReport = report.release();
  if (changed && m_pListener != nullptr) m_pListener->OnDataReport(this, *ppReport);
  return Status::OK();
}

bool BuzzerDevice::isBuzzerDataReportChanged(BuzzerDataReport* pReport) {
  VLOG(3) << "isBuzzerDataReportChanged";
  const bool first = m_oLastReport.isEmpty();
  if (!pReport->takeSectionIfChanged(&m_oLastReport)) return false;
  if (!first) VLOG(3) << "isBuzzerDataReportChanged returned true";
  return true;
}

// ---- properties and control ----

Status BuzzerDevice::GetProperty(const std::string& name, BSONObject* pProperty) {
  if (pProperty == nullptr) return Status::InvalidPointer("pProperty is Null!");
  if (name == "version") {
    BSONBuilder version;
    version.appendString("version", kVersion);
    *pProperty = version.toObject(false);
  } else if (name == kConfigProperty) {
    *pProperty = m_oConfig.snapshot();
  }
  return Status::OK();
}

Status BuzzerDevice::IoControl(const std::string& code, const BSONObject* pInParam,
                               BSONObject* pOutParam) {
  if (code == "status") {
    if (pOutParam == nullptr) return Status::InvalidPointer("pOutParam is Null!");
    // Built before the query runs: the device state the request found.
    BSONBuilder answer;
    answer.appendString("state", stateName(m_eState));
    *pOutParam = answer.toObject(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    return getBuzzerState();
  }
  if (code == "set" && pInParam != nullptr) {
    int relay = 0;
    int alarm = 0;
    if (!getValue(relay, "relais_on_off", *pInParam) ||
        !getValue(alarm, "buzzer_on_off", *pInParam)) {
      return Status::InvalidArgument("invalid BSON arguments");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (sendByte(m_hPort, controlOutputByte(relay != 0, alarm != 0)) == 0) {
      return Status::Failed("Buzzer Device IoControl");
    }
    return getBuzzerState();
  }
  return Status::Failed("IoControl unknown control code '" + code + "' or missing parameters",
                        std::string());
}

// ---- factory ----

IDevice* createBuzzerDevice(const BSONObject& args, Status* pStatus,
                            ITraceProvider* pTraceProvider) {
  routeDebugReports();
  Status local;
  Status& status = pStatus != nullptr ? *pStatus : local;
  std::unique_ptr<BuzzerDevice> device(new (std::nothrow) BuzzerDevice());
  if (!device) {
    status = Status::OutOfMemory("CreateDevice failed");
    return nullptr;
  }
  status = device->loadConfig(args);
  if (!status.ok()) return nullptr;  // the half-made device goes with the pointer
  device->setTraceProvider(pTraceProvider);
  return device.release();
}

void destroyBuzzerDevice(IDevice* device) { delete device; }

}  // namespace buzzer
}  // namespace quorvi
