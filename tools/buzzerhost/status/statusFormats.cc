#include "tools/buzzerhost/status/statusFormats.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsonvalue.h"
#include "app/common/ups/xmlreport.h"
#include "tools/common/safeText.h"

namespace quorvi {
namespace buzzerhost {

namespace {

// The report's "_selected_ups_id" is a number: the configured id where it is
// a whole number that fits, else 0.
int32_t numericId(const std::string& id) {
  if (id.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const int64_t value = std::strtoll(id.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

constexpr int32_t kDefaultRefresh = 10;
// The page reloads at the poll interval, within these bounds: not so often
// that a fast poll turns every open page into a load, not so seldom that the
// times since the last answer go stale.
constexpr int32_t kMinRefresh = 2;
constexpr int32_t kMaxRefresh = 60;
constexpr char kDefaultPlatform[] = "kv920";
constexpr char kOutputSection[] = "buzzer";
constexpr char kAlarmOutput[] = "BUZZER_ALARM";

// A key of a device report fit to become part of a key in every format
// (XML names are written as they are): letters, digits and '_' only.
bool plainKey(const std::string& key) {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A text of a device report: reports carry the configured name as the
// device read it, so they are cleaned like the names the model keeps.
std::string reportText(const BSONObject& report, const char* path) {
  return tools::safeText(report.getString(path, std::string()));
}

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

// Every time the formats show, in one form: ISO 8601 local time,
// "2027-01-04 19:15:50". localtime_r does not read the time zone again; the
// XML report writer does, once per report, so a changed TZ shows here too.
std::string localTimeText(time_t t) {
  struct tm tm;
  if (t == 0 || localtime_r(&t, &tm) == nullptr) return "never";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// The local time zone's offset at t, "UTC+01:00".
std::string zoneText(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return "UTC";
  const int32_t offset = static_cast<int32_t>(tm.tm_gmtoff / 60);
  const int32_t minutes = offset < 0 ? -offset : offset;
  char text[24];
  std::snprintf(text, sizeof text, "UTC%c%02" PRId32 ":%02" PRId32, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

// A span of seconds in words for an operator: "40 s", "3 min 20 s",
// "2 h 5 min", "3 d 4 h".
std::string durationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t m = seconds / 60, h = m / 60, d = h / 24;
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%" PRId64 " s", seconds);
  } else if (m < 60) {
    std::snprintf(text, sizeof text, "%" PRId64 " min %" PRId64 " s", m, seconds % 60);
  } else if (h < 24) {
    std::snprintf(text, sizeof text, "%" PRId64 " h %" PRId64 " min", h, m % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 " d %" PRId64 " h", d, h % 24);
  }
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

bool alarmOn(const DeviceStatus& d) {
  return d.lastReport.getInt32(std::string(kOutputSection) + "." + kAlarmOutput, 0) != 0;
}

bool faulty(const DeviceStatus& d) {
  return d.condition == DeviceCondition::kNotResponding ||
         d.condition == DeviceCondition::kPortFailed;
}

// "2 units, 1 alarm on, 1 not responding"; "3 units, all connected".
std::string summaryText(const StatusSnapshot& s) {
  if (s.devices.empty()) return "no units";
  int64_t alarms = 0;
  std::array<int64_t, 5> counts{};  // per DeviceCondition
  for (const DeviceStatus& d : s.devices) {
    if (alarmOn(d)) ++alarms;
    const auto c = static_cast<size_t>(d.condition);
    if (c < counts.size()) ++counts[c];
  }
  std::string text =
      std::to_string(s.devices.size()) + (s.devices.size() == 1 ? " unit" : " units");
  if (alarms > 0) text += ", " + std::to_string(alarms) + " alarm on";
  const DeviceCondition shown[] = {DeviceCondition::kNotResponding, DeviceCondition::kPortFailed,
                                   DeviceCondition::kStarting, DeviceCondition::kStopped};
  bool allConnected = true;
  for (DeviceCondition c : shown) {
    const int64_t n = counts[static_cast<size_t>(c)];
    if (n == 0) continue;
    allConnected = false;
    text += ", " + std::to_string(n) + " " + conditionWords(c);
  }
  if (allConnected) text += s.devices.size() == 1 ? ", connected" : ", all connected";
  return text;
}

// "alarm" when a buzzer alarm is on, "fault" when a unit does not answer
// or its port failed, else "ok": the summary's colour on the page.
std::string summaryLevel(const StatusSnapshot& s) {
  bool fault = false;
  for (const DeviceStatus& d : s.devices) {
    if (alarmOn(d)) return "alarm";
    fault = fault || faulty(d);
  }
  return fault ? "fault" : "ok";
}

// The page's reload interval in seconds: the poll interval within
// [kMinRefresh, kMaxRefresh]; without one, the report's own refresh.
int32_t refreshSeconds(const StatusSnapshot& s, const BSONObject& report) {
  if (s.pollIntervalMs > 0) {
    const int32_t seconds = (s.pollIntervalMs + 999) / 1000;
    return std::min(std::max(seconds, kMinRefresh), kMaxRefresh);
  }
  const int32_t refresh = report.getInt32("report.refresh", kDefaultRefresh);
  return refresh > 0 ? std::min(std::max(refresh, kMinRefresh), kMaxRefresh) : kDefaultRefresh;
}

// The scalar members of the last report: those of "report" under
// "report.KEY", the outputs under "output.WORDS" ("output.relay", ...).
// Members of other types or with keys not plain are left out (the XML
// values cannot carry them).
void appendReportValues(BSONBuilder& b, const BSONObject& report) {
  const BSONObject head = report.getObject("report", false);
  for (BSONPair p = head.begin(); !head.isEmpty() && p != head.end(); ++p) {
    const int t = p.type();
    if (!plainKey(p.key())) continue;
    if (t == BSON_TYPE_UTF8) {
      b.appendString("report." + p.key(), tools::safeText(p.getString()));
    } else if (t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 || t == BSON_TYPE_DOUBLE) {
      b.appendValue("report." + p.key(), p);
    }
  }
  const BSONObject outputs = report.getObject(kOutputSection, false);
  for (BSONPair p = outputs.begin(); !outputs.isEmpty() && p != outputs.end(); ++p) {
    if (!plainKey(p.key())) continue;
    b.appendInt32("output." + outputWords(p.key()), p.getInt32() != 0 ? 1 : 0);
  }
}

// The page (status.xsl) reads the host.* values by position: they come
// first, in this order, after the writer's _oemViewName and
// _selected_ups_id.
void appendValtable(BSONBuilder& ups, const StatusSnapshot& s) {
  int64_t folds = 0;
  for (const HostEvent& e : s.events) folds += e.count > 1 ? 1 : 0;
  BSONBuilder table;
  ups.beginDocument("valtable", &table);
  table.appendString("host.summary", summaryText(s));
  table.appendString("host.level", summaryLevel(s));
  table.appendString("host.now", localTimeText(s.now));
  table.appendString("host.zone", zoneText(s.now));
  table.appendInt64("host.folds", folds);  // folded log entries below
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    const std::string prefix = "device" + std::to_string(i + 1) + ".";
    table.appendString(prefix + "name", d.name);
    table.appendInt32(prefix + "state", d.state);
    table.appendString(prefix + "stateText", stateWords(d.state));
    const BSONObject outputs = d.lastReport.getObject(kOutputSection, false);
    if (outputs.isEmpty()) continue;
    for (BSONPair p = outputs.begin(); p != outputs.end(); ++p) {
      if (plainKey(p.key())) table.appendInt32(prefix + p.key(), p.getInt32());
    }
  }
  // The folded log entries, by their position in the log as written
  // (newest first): how often each happened, since when. Entries that
  // happened once have none (most do; the page looks up only these).
  for (size_t i = 0; i < s.events.size(); ++i) {
    const HostEvent& e = s.events[s.events.size() - 1 - i];
    if (e.count < 2) continue;
    const std::string prefix = "log" + std::to_string(i + 1) + ".";
    table.appendInt64(prefix + "count", e.count);
    table.appendString(prefix + "first", localTimeText(e.firstTime));
  }
  ups.endDocument(&table);
}

// The event log as an array of {time, event}: newest first for the page,
// oldest first for the device list.
void appendLog(BSONBuilder& parent, const std::string& key, const StatusSnapshot& s,
               bool newestFirst, bool withFold) {
  BSONBuilder log;
  parent.beginArray(key, &log);
  for (size_t i = 0; i < s.events.size(); ++i) {
    const HostEvent& e = s.events[newestFirst ? s.events.size() - 1 - i : i];
    BSONBuilder entry;
    log.beginDocument(std::to_string(i), &entry);
    entry.appendInt64("time", static_cast<int64_t>(e.time));
    entry.appendString("event", e.text);
    if (withFold) {
      entry.appendInt64("count", e.count);
      entry.appendInt64("firstTime", static_cast<int64_t>(e.firstTime));
    }
    log.endDocument(&entry);
  }
  parent.endArray(&log);
}

// What the XML modules and the JSON devices both say of a device. The page
// (status.xsl) reads a module's values by position: add new ones at the
// end of appendModules, not here.
void appendDeviceFacts(BSONBuilder& b, const DeviceStatus& d) {
  b.appendString("name", d.name);
  b.appendString("id", d.id);
  b.appendInt32("state", d.state);
  b.appendString("stateText", stateWords(d.state));
  b.appendString("condition", conditionWords(d.condition));
  b.appendString("conditionReason", d.conditionReason);
  b.appendInt64("conditionSince", static_cast<int64_t>(d.conditionSince));
  b.appendInt64("polls", d.polls);
  b.appendInt64("answered", d.answered);
  b.appendInt64("failures", d.failures);
  // The model keeps a failure's status text as the device gave it; it may
  // quote the configuration (a port path).
  b.appendString("lastFailure", tools::safeText(d.lastFailure));
}

void appendModules(BSONBuilder& ups, const StatusSnapshot& s) {
  BSONBuilder modules;
  ups.beginArray("modules", &modules);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    BSONBuilder m;
    modules.beginDocument(std::to_string(i), &m);
    appendDeviceFacts(m, d);
    m.appendInt32("conditionCode", static_cast<int32_t>(d.condition));
    m.appendString("conditionSinceText", localTimeText(d.conditionSince));
    m.appendString("conditionFor", durationText(static_cast<int64_t>(s.now - d.conditionSince)));
    m.appendInt32("alarm", alarmOn(d) ? 1 : 0);
    m.appendString("answerRate", percentText(answerRate(d)));
    m.appendString("lastAnswer", localTimeText(d.lastAnswer));
    m.appendString("sinceAnswer",
                   d.lastAnswer == 0
                       ? std::string()
                       : durationText(static_cast<int64_t>(s.now - d.lastAnswer)) + " ago");
    appendReportValues(m, d.lastReport);
    modules.endDocument(&m);
  }
  ups.endArray(&modules);
}

// A label value of the text format: backslash, double quote and line feed
// escaped (names hold no line feed once cleaned; a report key might).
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

// The labels of a device's series: its name, configured id and position in
// the host's order, so that two devices of the same name (or names that
// differ only in characters the pages replace) never share a series.
std::string deviceLabels(const DeviceStatus& d, size_t index) {
  return "device=\"" + labelValue(d.name) + "\",id=\"" + labelValue(d.id) + "\",index=\"" +
         std::to_string(index + 1) + "\"";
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
  const BSONObject& report = latest != nullptr ? latest->lastReport : none;
  BSONBuilder doc;
  BSONBuilder section;
  doc.beginDocument("report", &section);
  section.appendString("time", localTimeText(s.now));
  const std::string platform = reportText(report, "report._platform");
  section.appendString("_platform", platform.empty() ? kDefaultPlatform : platform);
  section.appendInt32("refresh", refreshSeconds(s, report));
  doc.endDocument(&section);

  doc.beginDocument("ups", &section);
  section.appendString("_oemViewName", s.hostName);
  section.appendInt32("_selected_ups_id", s.devices.empty() ? 0 : numericId(s.devices.front().id));
  appendValtable(section, s);
  appendLog(section, "log_entries", s, true, false);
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
  doc.appendInt64("now", static_cast<int64_t>(s.now));
  doc.appendInt32("pollIntervalMs", s.pollIntervalMs);
  doc.appendBool("controlEnabled", s.controlEnabled);
  BSONBuilder list;
  doc.beginArray("devices", &list);
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    BSONBuilder dev;
    list.beginDocument(std::to_string(i), &dev);
    appendDeviceFacts(dev, d);
    BSONBuilder outputs;
    dev.beginDocument("outputs", &outputs);
    const BSONObject bits = d.lastReport.getObject(kOutputSection, false);
    for (BSONPair p = bits.begin(); !bits.isEmpty() && p != bits.end(); ++p) {
      if (plainKey(p.key())) outputs.appendBool(p.key(), p.getInt32() != 0);
    }
    dev.endDocument(&outputs);
    dev.appendString("reportTime", reportText(d.lastReport, "report.time"));
    dev.appendInt64("lastAnswer", static_cast<int64_t>(d.lastAnswer));  // 0: never
    dev.appendDouble("answerRate", answerRate(d));
    list.endDocument(&dev);
  }
  doc.endArray(&list);
  appendLog(doc, "events", s, false, true);
  return doc.toObject(false).toJSON();
}

std::string metricsText(const StatusSnapshot& s) {
  std::ostringstream out;
  metricHead(out, "buzzerhost_device_state", "gauge",
             "Device state the module reports: 0 no data, 1 initializing, 2 not responding, "
             "4 connected.");
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    out << "buzzerhost_device_state{" << deviceLabels(d, i) << "} " << d.state << '\n';
  }
  metricHead(out, "buzzerhost_device_condition", "gauge",
             "Displayed condition, stable across re-probes: 0 starting, 1 connected, "
             "2 not responding, 3 port failed, 4 stopped.");
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    out << "buzzerhost_device_condition{" << deviceLabels(d, i) << "} "
        << static_cast<int32_t>(d.condition) << '\n';
  }
  metricHead(out, "buzzerhost_output", "gauge", "Output bit of the last report (1 on, 0 off).");
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    const BSONObject bits = d.lastReport.getObject(kOutputSection, false);
    for (BSONPair p = bits.begin(); !bits.isEmpty() && p != bits.end(); ++p) {
      if (!plainKey(p.key())) continue;
      out << "buzzerhost_output{" << deviceLabels(d, i) << ",output=\"" << p.key() << "\"} "
          << (p.getInt32() != 0 ? 1 : 0) << '\n';
    }
  }
  struct Counter {
    const char* name;
    const char* help;
    int64_t DeviceStatus::*field;
  };
  const Counter counters[] = {
      {"buzzerhost_polls_total", "GetData calls.", &DeviceStatus::polls},
      {"buzzerhost_answered_polls_total", "GetData calls that brought a report.",
       &DeviceStatus::answered},
      {"buzzerhost_poll_failures_total",
       "GetData calls that brought no report (the unit did not answer), whatever status the "
       "module returned.",
       &DeviceStatus::failures},
  };
  for (const Counter& c : counters) {
    metricHead(out, c.name, "counter", c.help);
    for (size_t i = 0; i < s.devices.size(); ++i) {
      const DeviceStatus& d = s.devices[i];
      out << c.name << "{" << deviceLabels(d, i) << "} " << d.*c.field << '\n';
    }
  }
  metricHead(out, "buzzerhost_exchange_seconds", "histogram",
             "Time of a GetData call, serial exchange included.");
  for (size_t i = 0; i < s.devices.size(); ++i) {
    const DeviceStatus& d = s.devices[i];
    const std::string labels = deviceLabels(d, i);
    int64_t cumulative = 0;
    for (size_t b = 0; b < d.exchangeCounts.size(); ++b) {
      cumulative += d.exchangeCounts[b];
      const std::string le = b < kExchangeBuckets.size() ? number(kExchangeBuckets[b], 6) : "+Inf";
      out << "buzzerhost_exchange_seconds_bucket{" << labels << ",le=\"" << le << "\"} "
          << cumulative << '\n';
    }
    out << "buzzerhost_exchange_seconds_sum{" << labels << "} " << number(d.exchangeSeconds, 9)
        << '\n';
    out << "buzzerhost_exchange_seconds_count{" << labels << "} " << cumulative << '\n';
  }
  return out.str();
}

}  // namespace buzzerhost
}  // namespace quorvi
