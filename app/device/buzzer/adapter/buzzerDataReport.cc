#include "app/device/buzzer/adapter/buzzerDataReport.h"

#include <cstdio>
#include <cstring>

#include "app/device/buzzer/protocol/alarmProtocol.h"

namespace quorvi {
namespace buzzer {

namespace {

constexpr int32_t kRefreshSeconds = 10;
// Bytes of the report besides the name and time texts (keys, lengths, the
// other values, with room to spare).
constexpr size_t kReportFixedSize = 160;
constexpr const char* kPlatform = "kv920";

int32_t stateBit(uint32_t state, uint8_t mask) { return (state & mask) != 0 ? 1 : 0; }

}  // namespace

void formatReportTime(time_t tTime, char (&text)[kReportTimeSize]) {
  struct tm local;
  text[0] = '\0';
  if (localtime_r(&tTime, &local) == nullptr) return;
  snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
           local.tm_year + 1900, local.tm_hour, local.tm_min);
}

std::string reportTimeText(time_t tTime) {
  char text[kReportTimeSize];
  formatReportTime(tTime, text);
  return text;
}

// The sections are written into the report document's buffer, so their
// builders start without a document of their own.
BuzzerDataReport::BuzzerDataReport(const uint32_t* pGPIOState, const GuardedDocument* pConfig,
                                   time_t tTime)
    : m_pGPIOState(pGPIOState),
      m_pConfig(pConfig),
      m_tTime(tTime),
      m_oReportSection(BSONBuilder::NoDocument()),
      m_oBuzzerSection(BSONBuilder::NoDocument()) {}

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
  // The name is read in place: the snapshot keeps the configuration alive
  // while it is copied into the report.
  const BSONObject config = m_pConfig->snapshot();
  const char* name = config.getString("name", "");
  char time[kReportTimeSize];
  formatReportTime(m_tTime, time);
  // The whole report in one buffer: the name and the time text plus the
  // fixed keys and values come to less than this.
  m_oDoc.reserve(static_cast<uint32_t>(kReportFixedSize + std::strlen(name) + std::strlen(time)));
  const bool reportOk = m_oDoc.beginDocument("report", &m_oReportSection) &&
                        m_oReportSection.appendString("name", name) &&
                        m_oReportSection.appendString("time", time) &&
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

// The section is compared where it lies in the report; only a changed one
// is copied, into the buffer of the last copy where it fits.
bool BuzzerDataReport::takeSectionIfChanged(BSONObject* pLast) const {
  const BSONObject doc = m_oDoc.toObject(false);
  const BSONValue section = doc.get("buzzer");
  if (!pLast->isEmpty() && section.type() == BSON_TYPE_DOCUMENT &&
      pLast->size() == section.size() &&
      std::memcmp(pLast->data(), section.data(), section.size()) == 0) {
    return false;
  }
  pLast->assignCopy(section);
  return true;
}

}  // namespace buzzer
}  // namespace quorvi
