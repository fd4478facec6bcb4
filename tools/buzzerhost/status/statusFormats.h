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

// The status document for writeXmlReport: "report" with the snapshot's time
// and the page's refresh (the poll interval, 2 s to 60 s), "ups" with the
// host's name, the value table (the summary "2 units, 1 alarm on, 1 not
// responding" and the number of folded log entries under "host.*", per
// device its name, state and outputs, per
// folded log entry its count and first time), the event log newest first
// and one module per device (facts, condition, times since, outputs of the
// last report).
// Texts of device reports are cleaned like the model's names; report keys
// other than letters, digits and '_' are left out.
BSONObject statusDocument(const StatusSnapshot& snapshot);

// The XML status report of the snapshot; false when it cannot be written.
bool statusXml(const StatusSnapshot& snapshot, std::string* pXml);

// {"host": ..., "devices": [...], "events": [...]} with the same facts: per
// device its configured "id", its "condition" in words with reason and
// since (seconds since the epoch), its outputs; events oldest first with
// their fold "count" and "firstTime".
std::string devicesJson(const StatusSnapshot& snapshot);

// Prometheus text exposition: per device its raw state, its displayed
// condition, each output, polls, answered and unanswered polls and the exchange
// time histogram; each series labelled device (the name), id (configured)
// and index (1-based position in the host's order), which tells apart
// devices of the same name.
std::string metricsText(const StatusSnapshot& snapshot);

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSFORMATS_H_
