// The XML status report of the adapter's web pages: a status document
// (report data, the UPS value table, the event log and module data) written
// as XML that the pages render through an XSL stylesheet. Attribute texts
// are escaped and event texts sit in CDATA sections, so the report is always
// well-formed.
#ifndef QUORVI_APP_COMMON_UPS_XMLREPORT_H_
#define QUORVI_APP_COMMON_UPS_XMLREPORT_H_

#include <ostream>
#include <string>
#include <string_view>

#include "app/common/document/bsonobject.h"

namespace quorvi {

// Writes the report of doc with a reference to the stylesheet (written as
// given). True with the report in out; false, with out untouched, when a
// required path is missing or mistyped, a log entry lacks "time" or "event",
// or a value cannot be written.
bool writeXmlReport(const BSONObject& doc, std::string_view stylesheet, std::string& out);

// Writes one value element per top-level member of values (doubles, strings,
// 32-bit and 64-bit integers, and arrays of them). False at the first member
// of another type; what was written stays in the stream.
bool writeXmlValues(std::ostream& out, const BSONObject& values);

// The text with " & ' < > replaced by their entities; other bytes unchanged.
std::string escapeXml(std::string_view text);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_UPS_XMLREPORT_H_
