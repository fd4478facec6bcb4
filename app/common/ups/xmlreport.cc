/*
 * Builds the report in a local string stream, front to back, reading the document by dotted paths
 * as it goes. writeXmlReport writes the fixed frame itself and passes the stream to writeXmlValues
 * for the value table, writeEvents for the log and writeModules for the modules, which calls
 * writeXmlValues again for each module. A helper returns false at the first thing it cannot write,
 * leaving half an element behind, and the whole stream is then dropped.
 */
#include "app/common/ups/xmlreport.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "assets/lib/qstd/qsplit.h"

namespace quorvi {

namespace {

// Ends inside the open name attribute, so whoever writes it must add the name and then the closing
// quote.
const char kValueStart[] = "\t\t\t\t\t\t\t\t<value name=\"";

// A text inside a CDATA section: a "]]>" in it is split across two sections.
std::string cdata(const std::string& text) {
  // With "a]]>b" the first section holds "a]]" and the second ">b", so a parser reads the original
  // text back.
  return "<![CDATA[" + qstd::replaceAll(text, "]]>", "]]]]><![CDATA[>") + "]]>";
}

// Must accept the same types as writeScalar, because writeXmlValues relies on this check and
// ignores writeScalar's result.
bool isScalar(int type) {
  return type == BSON_TYPE_DOUBLE || type == BSON_TYPE_UTF8 || type == BSON_TYPE_INT32 ||
         type == BSON_TYPE_INT64;
}

// One scalar as the val attributes write it; false for other types.
bool writeScalar(std::ostream& out, const BSONValue& v) {
  switch (v.type()) {
    case BSON_TYPE_DOUBLE:
      // Fixed notation avoids exponents: 12.5 becomes 12.500000. Both settings stay on the stream
      // but do not change how integers print.
      out << std::fixed << std::setprecision(6) << v.getDouble();
      return true;
    case BSON_TYPE_UTF8:
      out << escapeXml(v.getString());
      return true;
    case BSON_TYPE_INT32:
      out << v.getInt32();
      return true;
    case BSON_TYPE_INT64:
      out << v.getInt64();
      return true;
    default:
      return false;
  }
}

// Continues right after the member's name, so its first quote closes the name attribute. [230,
// 231] gives count="2" val="230" val2="231"; an empty array gives count="0" and no val.
bool writeArray(std::ostream& out, const BSONValue& v) {
  BSONArray array(v, false);
  out << "\" count=\"" << array.count() << '"';
  if (!array.isEmpty()) {
    int i = 0;
    for (BSONPair p = array.begin(); p != array.end(); ++p, ++i) {
      if (i == 0) out << " val=\"";
      else out << " val" << i + 1 << "=\"";
      if (!writeScalar(out, p)) return false;
      out << '"';
    }
  }
  out << "/>\n";
  return true;
}

// Event elements of the log entries; false for an entry without "time" or
// "event", or a time the platform cannot break down.
bool writeEvents(std::ostream& out, const BSONArray& entries) {
  if (entries.isEmpty()) return true;
  // The zone is read once per report, not once per entry (each read is a
  // look at /etc/localtime): a changed TZ shows from the next report on.
  tzset();
  for (BSONPair p = entries.begin(); p != entries.end(); ++p) {
    BSONObject entry(p, false);
    long seconds = 0;
    std::string event;
    if (!getValue(seconds, "time", entry) || !getValue(event, "event", entry)) return false;
    struct tm tm;
    const time_t t = static_cast<time_t>(seconds);
    // localtime_r, unlike localtime, need not look at TZ itself, so it depends on the tzset call
    // above.
    if (localtime_r(&t, &tm) == nullptr) return false;
    char date[40], clock[40];
    // tm_mon counts from 0 and tm_year from 1900. In UTC, 1709280309 gives 03/01/2024, month
    // first, and 08:05:09.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    out << kValueStart << "event"
        << "\" date=\"" << date << '"' << " time=\"" << clock << "\">" << cdata(event)
        << "</value >\n";
  }
  return true;
}

bool writeModules(std::ostream& out, const BSONArray& modules) {
  const std::string tabs7(7, '\t'), tabs8(8, '\t');
  out << tabs7 << '<' << "modules"
      << ">\n";
  for (BSONPair p = modules.begin(); p != modules.end(); ++p) {
    BSONObject module(p, false);
    out << tabs8 << '<' << "module"
        << ">\n";
    if (!writeXmlValues(out, module)) return false;
    out << tabs8 << "</"
        << "module"
        << ">\n";
  }
  out << tabs7 << "</"
      << "modules"
      << ">\n";
  return true;
}

}  // namespace

// Goes over the input once, so the ampersand of an inserted entity is not escaped again: "<" gives
// "&lt;", not "&amp;lt;".
std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool writeXmlValues(std::ostream& out, const BSONObject& values) {
  if (values.isEmpty()) return true;
  for (BSONPair p = values.begin(); p != values.end(); ++p) {
    out << kValueStart << escapeXml(p.key());
    if (p.type() == BSON_TYPE_ARRAY) {
      if (!writeArray(out, p)) return false;
      // writeArray has already closed the element.
      continue;
    }
    // Checked before val is opened, but the name is already in the stream by now.
    if (!isScalar(p.type())) return false;
    out << "\" val=\"";
    writeScalar(out, p);
    out << "\"/>\n";
  }
  return true;
}

bool writeXmlReport(const BSONObject& doc, std::string_view stylesheet, std::string& out) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" << stylesheet
      << "\" ?>\n\n";
  xml << "<norvane>\n\t<KV920>\n\t\t<report ";

  std::string time, platform, viewName;
  int refresh = 0, selected = 0;
  // Required values are checked as they are written; an early return is harmless because out is
  // assigned only at the end.
  if (!getValue(time, "report.time", doc)) return false;
  xml << "time"
      << "=" << '"' << escapeXml(time) << "\"\t";
  if (!getValue(platform, "report._platform", doc)) return false;
  xml << "_platform"
      << "=" << '"' << escapeXml(platform) << "\"\t";
  if (!getValue(refresh, "report.refresh", doc)) return false;
  xml << "refresh=\"" << refresh << "\">\t\n";

  xml << "\t\t\t<user></user>\n\t\t\t<status>\n\t\t\t\t<zone oid=\"\" name=\"\" prio=\"u\">\n"
      << "\t\t\t\t\t<host oid=\"\" address=\"\" _OS=\"KV920\">\n"
      << "\t\t\t\t\t\t<service type=\"KV920\" oid=\"\" port=\"\" prio=\"u\">\n"
      << "\t\t\t\t\t\t\t<values>\n";

  if (!getValue(viewName, "ups._oemViewName", doc)) return false;
  xml << kValueStart << "_oemViewName\" val=\"" << escapeXml(viewName) << "\"/>\n";
  if (!getValue(selected, "ups._selected_ups_id", doc)) return false;
  xml << kValueStart << "_selected_ups_id\" val=\"" << selected << "\"/>\n";

  BSONObject valtable;
  if (!getValue(valtable, "ups.valtable", doc)) return false;
  if (!writeXmlValues(xml, valtable)) return false;

  BSONArray entries;
  // The log is optional: when getValue finds no array the report goes on without events, but a bad
  // entry in an array that was found fails the report.
  if (getValue(entries, "ups.log_entries", doc) && !writeEvents(xml, entries)) return false;
  xml << "\t\t\t\t\t\t\t</values>\n";

  BSONArray modules;
  const std::string modulesPath = std::string("ups") + "." + "modules";
  // writeModules would write an empty pair of tags for an empty array. The tests expect none, so
  // this call has to turn such an array away.
  if (getValue(modules, modulesPath, doc, true) && !writeModules(xml, modules)) return false;

  xml << "\t\t\t\t\t\t</service>\n\t\t\t\t\t</host>"
      << "\n\t\t\t\t</zone>\n\t\t\t</status>\n\t\t</report>\n\t</KV920>\n</norvane>";
  out = xml.str();
  return true;
}

}  // namespace quorvi
