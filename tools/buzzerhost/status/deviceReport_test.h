// A device report as the buzzer module builds it, for the status tests:
// the configured name inside, the four output bits.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICEREPORT_TEST_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICEREPORT_TEST_H_

#include <string>

#include "app/common/document/document.h"

namespace quorvi {
namespace buzzerhost {

inline BSONObject deviceReport(const std::string& name, int alarm, int relay = 1) {
  BSONBuilder b;
  BSONBuilder section;
  b.beginDocument("report", &section);
  section.appendString("name", name);
  section.appendString("time", "04.01.2027 10:00");
  section.appendInt32("refresh", 10);
  section.appendString("_platform", "kv920");
  b.endDocument(&section);
  b.beginDocument("buzzer", &section);
  section.appendInt32("HIGHFREQ", 0);
  section.appendInt32("MUTE", 0);
  section.appendInt32("RELAIS", relay);
  section.appendInt32("BUZZER_ALARM", alarm);
  b.endDocument(&section);
  return b.toObject(true);
}

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_DEVICEREPORT_TEST_H_
