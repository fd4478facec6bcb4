/*
 * Turns one snapshot of the host's status into XML, JSON and Prometheus text. The XML path builds
 * a BSON document and hands it to the report writer, while the JSON path builds a document of its
 * own and prints it. Both share the helpers for device facts and for the event log, so a change
 * there shows in both outputs. The metrics go straight to a text stream. No state is kept and no
 * lock is taken here: the functions read the snapshot they are given, and each child builder is
 * closed before its parent is appended to again.
 */
#include "tools/buzzerhost/status/statusFormats.h"

#include <cstdio>
#include <ctime>
#include <sstream>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonvalue.h"
#include "app/common/ups/xmlreport.h"
#include "assets/lib/tesskit/xtime.h"

namespace quorvi {
namespace buzzerhost {

namespace {

// Used when no report gives a refresh value, and also when the given one is zero or negative.
constexpr int32_t kDefaultRefresh = 10;
constexpr char kDefaultPlatform[] = "kv920";

// The device whose report came last, or null when none has answered.
const DeviceStatus* latestAnswer(const StatusSnapshot& s) {
  // On equal times the device later in the list wins, because the comparison is >=: with answers
  // at 100, 200 and 200 the third is returned. The result points into the snapshot and must not
  // outlive it.
  const DeviceStatus* latest = nullptr;
  for (const DeviceStatus& d : s.devices) {
    if (!d.lastReport.isEmpty() && (latest == nullptr || d.lastAnswer >= latest->lastAnswer)) {
      latest = &d;
    }
  }
  return latest;
}

std::string localTimeText(time_t t) {
  struct tm tm;
  // Zero marks a device that has not answered yet; a time that cannot be converted reads the same.
  if (t == 0 || !TimeToLocal(t, &tm)) return "never";
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as "2026-12".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

double answerRate(const DeviceStatus& d) {
  // A device without polls gets 0 instead of a division by zero. The casts keep the fraction: 1
  // answer in 2 polls gives 0.5, where integer division would give 0.
  return d.polls == 0 ? 0.0 : static_cast<double>(d.answered) / static_cast<double>(d.polls);
}

std::string percentText(double rate) {
  char text[32];
  // The rate is a fraction, so 0.5 prints as "50.0 %".
  std::snprintf(text, sizeof text, "%.1f %%", rate * 100.0);
  return text;
}

// The scalar members of the last report: those of "report" under
// "report.KEY", the outputs under "output.WORDS" ("output.relay", ...).
// Members of other types are left out (the XML values cannot carry them).
void appendReportValues(BSONBuilder& b, const BSONObject& report) {
  const BSONObject head = report.getObject("report", false);
  for (BSONPair p = head.begin(); !head.isEmpty() && p != head.end(); ++p) {
    const int t = p.type();
    if (t == BSON_TYPE_UTF8 || t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 ||
        t == BSON_TYPE_DOUBLE) {
      // The prefix keeps the report's own "name" apart from the device's "name", which stands in
      // the same module.
      b.appendValue("report." + p.key(), p);
    }
  }
  const BSONObject outputs = report.getObject("buzzer", false);
  for (BSONPair p = outputs.begin(); !outputs.isEmpty() && p != outputs.end(); ++p) {
    // Any non-zero value counts as on and is written as 1. The key is the readable form, so
    // BUZZER_ALARM becomes "output.buzzer alarm", with a space in it.
    b.appendInt32("output." + outputWords(p.key()), p.getInt32() != 0 ? 1 : 0);
  }
}

// Flattens the devices into one table whose keys carry the device's position, counted from 1, and
// not its id: the first device's relay is "device1.RELAIS". Unlike the modules, the table keeps
// the report's own output keys and unreduced values.
void appendValtable(BSONBuilder& ups, const StatusSnapshot& s) {
  BSONBuilder table;
  ups.beginDocument("valtable", &table);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    const std::string prefix = "device" + std::to_string(i + 1) + ".";
    table.appendString(prefix + "name", d.name);
    table.appendInt32(prefix + "state", d.state);
    table.appendString(prefix + "stateText", stateWords(d.state));
    const BSONObject outputs = d.lastReport.getObject("buzzer", false);
    // A device that has not reported outputs still has its name and state in the table.
    if (outputs.isEmpty()) continue;
    for (BSONPair p = outputs.begin(); p != outputs.end(); ++p) {
      table.appendInt32(prefix + p.key(), p.getInt32());
    }
  }
  ups.endDocument(&table);
}

// The event log as an array of {time, event} under key.
void appendLog(BSONBuilder& parent, const std::string& key, const StatusSnapshot& s) {
  BSONBuilder log;
  parent.beginArray(key, &log);
  for (size_t i = 0; i < s.events.size(); ++i) {
    BSONBuilder entry;
    // BSON arrays are documents whose keys are the decimal indices "0", "1" and so on, hence the
    // index as key.
    log.beginDocument(std::to_string(i), &entry);
    entry.appendInt64("time", static_cast<int64_t>(s.events[i].time));
    entry.appendString("event", s.events[i].text);
    log.endDocument(&entry);
  }
  parent.endArray(&log);
}

// What the XML modules and the JSON devices both say of a device.
void appendDeviceFacts(BSONBuilder& b, const DeviceStatus& d) {
  // Keys added here appear in both the XML and the JSON, so they must not clash with what either
  // caller appends to the same builder afterwards, such as "answerRate" and "lastAnswer".
  b.appendString("name", d.name);
  b.appendInt32("id", d.id);
  b.appendInt32("state", d.state);
  b.appendString("stateText", stateWords(d.state));
  b.appendInt64("polls", d.polls);
  b.appendInt64("answered", d.answered);
  b.appendInt64("failures", d.failures);
  b.appendString("lastFailure", d.lastFailure);
}

void appendModules(BSONBuilder& ups, const StatusSnapshot& s) {
  BSONBuilder modules;
  ups.beginArray("modules", &modules);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    BSONBuilder m;
    modules.beginDocument(std::to_string(i), &m);
    appendDeviceFacts(m, d);
    // The XML gets rate and time as finished text, whereas devicesJson gives the same two as plain
    // numbers.
    m.appendString("answerRate", percentText(answerRate(d)));
    m.appendString("lastAnswer", localTimeText(d.lastAnswer));
    appendReportValues(m, d.lastReport);
    modules.endDocument(&m);
  }
  ups.endArray(&modules);
}

// A label value of the text format: backslash, double quote and line feed
// escaped.
std::string labelValue(const std::string& text) {
  // Works in a single pass over the input, so the backslashes it adds are not escaped again: a"b\c
  // becomes a\"b\\c.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The precision counts significant digits, not decimals, and trailing zeros are dropped: with 6
// digits 0.0025 stays "0.0025" and 5.0 becomes "5".
std::string number(double value, int digits) {
  std::ostringstream out;
  out.precision(digits);
  out << value;
  return out.str();
}

// Must be written once per metric, ahead of its samples.
void metricHead(std::ostream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

BSONObject statusDocument(const StatusSnapshot& s) {
  const DeviceStatus* latest = latestAnswer(s);
  const BSONObject none;
  // Both choices are existing const objects, so the reference binds without a copy; "none" has to
  // live as long as the reference does. With the empty object the lookups below yield their
  // defaults.
  const BSONObject& report = latest != nullptr ? latest->lastReport : none;
  BSONBuilder doc;
  BSONBuilder section;
  doc.beginDocument("report", &section);
  section.appendString("time", report.getString("report.time", std::string()));
  section.appendString("_platform", report.getString("report._platform", kDefaultPlatform));
  const int32_t refresh = report.getInt32("report.refresh", kDefaultRefresh);
  // A report may carry a refresh of 0 or less; it is replaced by 10, so the page is not given a
  // useless interval.
  section.appendInt32("refresh", refresh > 0 ? refresh : kDefaultRefresh);
  doc.endDocument(&section);

  // The section builder can be used a second time because endDocument has closed "report".
  doc.beginDocument("ups", &section);
  section.appendString("_oemViewName", s.hostName);
  // The first device added counts as the selected one; 0 is written when there are no devices.
  section.appendInt32("_selected_ups_id", s.devices.empty() ? 0 : s.devices.front().id);
  appendValtable(section, s);
  appendLog(section, "log_entries", s);
  appendModules(section, s);
  doc.endDocument(&section);
  return doc.toObject(true);
}

bool statusXml(const StatusSnapshot& snapshot, std::string* pXml) {
  return writeXmlReport(statusDocument(snapshot), kStatusStylesheet, *pXml);
}

std::string devicesJson(const StatusSnapshot& s) {
  BSONBuilder doc;
  doc.appendString("host", s.hostName);
  BSONBuilder list;
  doc.beginArray("devices", &list);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    BSONBuilder dev;
    list.beginDocument(std::to_string(i), &dev);
    appendDeviceFacts(dev, d);
    BSONBuilder outputs;
    dev.beginDocument("outputs", &outputs);
    const BSONObject bits = d.lastReport.getObject("buzzer", false);
    // Before the first answer "outputs" is still written, as an empty object, so a reader finds
    // the key in either case.
    for (BSONPair p = bits.begin(); !bits.isEmpty() && p != bits.end(); ++p) {
      outputs.appendBool(p.key(), p.getInt32() != 0);
    }
    dev.endDocument(&outputs);
    dev.appendString("reportTime", d.lastReport.getString("report.time", std::string()));
    dev.appendInt64("lastAnswer", static_cast<int64_t>(d.lastAnswer));  // 0: never
    dev.appendDouble("answerRate", answerRate(d));
    list.endDocument(&dev);
  }
  doc.endArray(&list);
  appendLog(doc, "events", s);
  return doc.toObject(false).toJSON();
}

// The text format wants the samples of one metric together under its head. That is why the devices
// are walked again for each metric instead of being written out one after another.
std::string metricsText(const StatusSnapshot& s) {
  std::ostringstream out;
  metricHead(out, "buzzerhost_device_state", "gauge",
             "Device state: 0 no data, 1 initializing, 2 not responding, 4 connected.");
  for (const DeviceStatus& d : s.devices) {
    out << "buzzerhost_device_state{device=\"" << labelValue(d.name) << "\"} " << d.state << '\n';
  }
  metricHead(out, "buzzerhost_output", "gauge", "Output bit of the last report (1 on, 0 off).");
  for (const DeviceStatus& d : s.devices) {
    const BSONObject bits = d.lastReport.getObject("buzzer", false);
    for (BSONPair p = bits.begin(); !bits.isEmpty() && p != bits.end(); ++p) {
      out << "buzzerhost_output{device=\"" << labelValue(d.name) << "\",output=\""
          << labelValue(p.key()) << "\"} " << (p.getInt32() != 0 ? 1 : 0) << '\n';
    }
  }
  // The member pointer lets one loop write the three counters; a further int64_t counter needs
  // just another row in the table.
  struct Counter {
    const char* name;
    const char* help;
    int64_t DeviceStatus::*field;
  };
  const Counter counters[] = {
      {"buzzerhost_polls_total", "GetData calls.", &DeviceStatus::polls},
      {"buzzerhost_answered_polls_total", "GetData calls that brought a report.",
       &DeviceStatus::answered},
      {"buzzerhost_poll_failures_total", "GetData calls that returned a failure.",
       &DeviceStatus::failures},
  };
  for (const Counter& c : counters) {
    metricHead(out, c.name, "counter", c.help);
    for (const DeviceStatus& d : s.devices) {
      // The member access c.field binds tighter than .*, so this reads d.*(c.field).
      out << c.name << "{device=\"" << labelValue(d.name) << "\"} " << d.*c.field << '\n';
    }
  }
  metricHead(out, "buzzerhost_exchange_seconds", "histogram",
             "Time of a GetData call, serial exchange included.");
  for (const DeviceStatus& d : s.devices) {
    const std::string device = "device=\"" + labelValue(d.name) + "\"";
    // The model counts each exchange in one bucket, but the format wants each bucket to include
    // the smaller ones. Exchanges of 0.0005 s and 0.2 s give 1 from le="0.001" up to le="0.1", and
    // 2 from le="0.25" on.
    int64_t cumulative = 0;
    for (size_t i = 0; i < d.exchangeCounts.size(); ++i) {
      cumulative += d.exchangeCounts[i];
      // There is one more count than there are bounds: index 12 has no bound and becomes "+Inf".
      const std::string le = i < kExchangeBuckets.size() ? number(kExchangeBuckets[i], 6) : "+Inf";
      out << "buzzerhost_exchange_seconds_bucket{" << device << ",le=\"" << le << "\"} "
          << cumulative << '\n';
    }
    out << "buzzerhost_exchange_seconds_sum{" << device << "} " << number(d.exchangeSeconds, 9)
        << '\n';
    // After the loop the running total covers the last bucket too, so the count equals the "+Inf"
    // sample, as the format requires.
    out << "buzzerhost_exchange_seconds_count{" << device << "} " << cumulative << '\n';
  }
  return out.str();
}

}  // namespace buzzerhost
}  // namespace quorvi
