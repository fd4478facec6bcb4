// The host's status in the forms its web pages serve: the status document
// that the XML report is written from, the device list as JSON and the
// metrics in the Prometheus text format. Each works on a snapshot of the
// status model.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSFORMATS_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSFORMATS_H_

#include <string>

#include "app/common/document/bsonobject.h"
#include "tools/buzzerhost/status/statusModel.h"

namespace quorvi {
namespace buzzerhost {

// The stylesheet reference of the XML report.
constexpr char kStatusStylesheet[] = "/status.xsl";

// The status document for writeXmlReport: "report" from the latest answer
// of any device, "ups" with the host's name, the value table (per device
// its name, state and outputs), the event log and one module per device.
BSONObject statusDocument(const StatusSnapshot& snapshot);

// The XML status report of the snapshot; false when it cannot be written.
bool statusXml(const StatusSnapshot& snapshot, std::string* pXml);

// {"host": ..., "devices": [...], "events": [...]} with the same facts.
std::string devicesJson(const StatusSnapshot& snapshot);

// Prometheus text exposition: per device its state, each output, polls,
// answered polls, failures and the exchange time histogram.
std::string metricsText(const StatusSnapshot& snapshot);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSFORMATS_H_
