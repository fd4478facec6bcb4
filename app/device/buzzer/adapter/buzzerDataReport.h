// BuzzerDataReport: one data report of the buzzer device, a document with a
// "report" section (name, time, refresh, platform) and a "buzzer" section with
// the four output bits of the unit's state byte. A report points into the
// device that made it and must be destroyed before that device.
#ifndef QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDATAREPORT_H_
#define QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDATAREPORT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "app/device/buzzer/adapter/guardedDocument.h"
#include "app/device/device.h"

namespace quorvi {
namespace buzzer {

class BuzzerDataReport : public IDeviceDataReport {
 public:
  // pGPIOState and pConfig are the device's state word and configuration.
  BuzzerDataReport(const uint32_t* pGPIOState, const GuardedDocument* pConfig, time_t tTime);
  ~BuzzerDataReport() override;

  bool GetTime(time_t* pTime) override;
  // Looks the path up in the report's own document first, then in the
  // device's current configuration. The value stays valid while the report
  // lives and until its next FindValue. Not for concurrent use of one report.
  bool FindValue(const std::string& path, BSONValue* pValue) override;
  bool GetDocument(BSONObject* pDocument) override;

  // Writes the report document from the state word and configuration; the
  // caller keeps the state word from changing meanwhile.
  Status fillReport();

  // The change check: whether the "buzzer" section differs byte for byte
  // from *pLast (any difference counts, key order and integer widths too).
  // When it does, or when *pLast is empty, *pLast becomes a copy of the
  // section and the result is true.
  bool takeSectionIfChanged(BSONObject* pLast) const;

 private:
  const uint32_t* m_pGPIOState;
  const GuardedDocument* m_pConfig;
  time_t m_tTime;
  BSONBuilder m_oDoc;
  BSONBuilder m_oReportSection;
  BSONBuilder m_oBuzzerSection;
  BSONObject m_oConfigSeen;  // the configuration the last FindValue answered from
};

// The report's "time" text, "dd.mm.yyyy hh:mm" in local time; empty when the
// time cannot be converted.
std::string reportTimeText(time_t tTime);
// The same text into a buffer of kReportTimeSize bytes.
constexpr size_t kReportTimeSize = 64;
void formatReportTime(time_t tTime, char (&text)[kReportTimeSize]);

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_ADAPTER_BUZZERDATAREPORT_H_
