#include "app/device/buzzer/adapter/buzzerDataReport.h"

#include <cstdio>

#include "app/device/buzzer/protocol/alarmProtocol.h"

namespace quorvi {
namespace buzzer {

namespace {

constexpr int32_t kRefreshSeconds = 10;
constexpr const char* kPlatform = "kv920";

int32_t stateBit(uint32_t state, uint8_t mask) { return (state & mask) != 0 ? 1 : 0; }

}  // namespace

std::string reportTimeText(time_t tTime) {
  struct tm local;
  if (localtime_r(&tTime, &local) == nullptr) return std::string();
  char text[64];
  snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
           local.tm_year + 1900, local.tm_hour, local.tm_min);
  return text;
}

BuzzerDataReport::BuzzerDataReport(const uint32_t* pGPIOState, const GuardedDocument* pConfig,
                                   time_t tTime)
    : m_pGPIOState(pGPIOState), m_pConfig(pConfig), m_tTime(tTime) {}

BuzzerDataReport::~BuzzerDataReport() {}

bool BuzzerDataReport::GetTime(time_t* pTime) {
  if (pTime == nullptr) return false;
  *pTime = m_tTime;
  return true;
}

bool BuzzerDataReport::FindValue(const std::string& path, BSONValue* pValue) {
  if (pValue == nullptr) return false;
  const BSONObject doc = m_oDoc.toObject(false);
  if (doc.has(path)) {
    *pValue = doc.get(path);
    return true;
  }
  // The device's current configuration. The report keeps hold of it, so the
  // value stays valid while the report lives even if the device replaces
  // its configuration meanwhile.
  const BSONObject config = m_pConfig->snapshot();
  if (config.has(path)) {
    m_oConfigSeen = config;
    *pValue = m_oConfigSeen.get(path);
    return true;
  }
  return false;
}

bool BuzzerDataReport::GetDocument(BSONObject* pDocument) {
  if (pDocument == nullptr) return false;
  *pDocument = m_oDoc.toObject(false);
  return true;
}

Status BuzzerDataReport::fillReport() {
  const std::string name = m_pConfig->snapshot().getString("name", std::string());
  const bool reportOk =
      m_oDoc.beginDocument("report", &m_oReportSection) &&
      m_oReportSection.appendString("name", name) &&
      m_oReportSection.appendString("time", reportTimeText(m_tTime)) &&
      m_oReportSection.appendInt32("refresh", kRefreshSeconds) &&
      m_oReportSection.appendString("_platform", kPlatform) &&
      m_oDoc.endDocument(&m_oReportSection);
  if (!reportOk) return Status::Failed("Buzzer Report.");

  if (!m_oDoc.beginDocument("buzzer", &m_oBuzzerSection)) {
    return Status::Failed("Make BSONObject Buzzer.");
  }
  const uint32_t state = *m_pGPIOState;
  const bool bitsOk = m_oBuzzerSection.appendInt32("HIGHFREQ", stateBit(state, kStateHighFreq)) &&
                      m_oBuzzerSection.appendInt32("MUTE", stateBit(state, kStateMute)) &&
                      m_oBuzzerSection.appendInt32("RELAIS", stateBit(state, kStateRelay)) &&
                      m_oBuzzerSection.appendInt32("BUZZER_ALARM", stateBit(state, kStateAlarm));
  if (!bitsOk) return Status::Failed("Buzzer Cfg.");
  if (!m_oDoc.endDocument(&m_oBuzzerSection)) return Status::Failed("Make BSONObject Buzzer.");
  return Status::OK();
}

bool BuzzerDataReport::takeSectionIfChanged(BSONObject* pLast) const {
  BSONObject section = m_oDoc.toObject(false).getObject("buzzer", true);
  if (!pLast->isEmpty() && *pLast == section) return false;
  *pLast = section;
  return true;
}

}  // namespace buzzer
}  // namespace quorvi
