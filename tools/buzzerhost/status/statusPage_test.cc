// The status page against the stylesheet it replaced (testdata/
// status-before.xsl, which looked every value up by name): for a table of
// snapshots both render the same elements, attributes and texts, whitespace
// and the event cells' classes aside.
#include "tools/buzzerhost/status/statusPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"
#include "tools/buzzerhost/status/deviceReport_test.h"
#include "tools/buzzerhost/status/statusFormats.h"

namespace quorvi {
namespace buzzerhost {
namespace {

using quorvi::testing::TempDir;

constexpr time_t kNow = 1799000000;  // 2027-01-03 18:13:20 UTC

struct DeviceCase {
  const char* name;
  DeviceCondition condition;
  int alarm;            // -1: no report yet
  int answeredAgo;      // seconds; -1: never answered
  const char* reason;   // of the condition
  const char* failure;  // the last failed poll
};

DeviceStatus device(const DeviceCase& c, int32_t id) {
  DeviceStatus d;
  d.name = c.name;
  d.id = std::to_string(id);
  d.state = c.condition == DeviceCondition::kConnected ? 4 : 2;
  d.condition = c.condition;
  d.conditionReason = c.reason;
  d.conditionSince = kNow - 200 * id;
  if (c.alarm >= 0) d.lastReport = deviceReport(c.name, c.alarm, id % 2);
  d.lastAnswer = c.answeredAgo < 0 ? 0 : kNow - c.answeredAgo;
  d.polls = 10 * id;
  d.answered = 7 * id;
  d.failures = d.polls - d.answered;
  d.lastFailure = c.failure;
  return d;
}

// n events, newest last, where every fold-th entry (0: none) happened three
// times; texts with markup characters and one of blanks only.
std::vector<HostEvent> events(int n, int fold) {
  std::vector<HostEvent> log;
  for (int i = 0; i < n; ++i) {
    HostEvent e;
    e.time = kNow - 90000 + 900 * i;  // across midnight
    e.firstTime = e.time;
    e.text = i == 3 ? "   " : "hall <b>&amp; event " + std::to_string(i);
    if (fold > 0 && i % fold == 0) {
      e.count = 3;
      e.firstTime = e.time - 3600;
    }
    log.push_back(e);
  }
  return log;
}

// The event cells lost their classes (the style picks them by position),
// and so did their rule in the style; the rest stays as it was.
bool isCellClass(const xmlNode* element, const xmlAttr* a) {
  return xmlStrEqual(element->name, BAD_CAST "td") && xmlStrEqual(a->name, BAD_CAST "class");
}

std::string withoutCellRules(std::string text) {
  for (const char* rule :
       {"td.time {", "td.count {", "#events td:first-child {", "#events td:last-child {"}) {
    const size_t at = text.find(rule);
    if (at != std::string::npos) text.erase(at, text.find('}', at) + 1 - at);
  }
  return text;
}

// A page as its elements, attributes (the event cells' classes aside) and
// texts (each trimmed, blanks
// collapsed, empty ones left out), one per line.
void outline(const xmlNode* node, std::string* pOut) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      *pOut += "<" + std::string(reinterpret_cast<const char*>(node->name));
      for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (isCellClass(node, a)) continue;
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        *pOut += " " + std::string(reinterpret_cast<const char*>(a->name)) + "=\"" +
                 reinterpret_cast<const char*>(value) + "\"";
        xmlFree(value);
      }
      *pOut += ">\n";
      outline(node->children, pOut);
      *pOut += "</" + std::string(reinterpret_cast<const char*>(node->name)) + ">\n";
    } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      std::string text;
      for (const char* p = reinterpret_cast<const char*>(node->content); *p != '\0'; ++p) {
        const bool blank = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
        if (!blank) text += *p;
        else if (!text.empty() && text.back() != ' ') text += ' ';
      }
      if (!text.empty() && text.back() == ' ') text.pop_back();
      if (xmlStrEqual(node->parent->name, BAD_CAST "style")) text = withoutCellRules(text);
      if (!text.empty()) *pOut += text + "\n";
    }
  }
}

// "" when the two outlines agree, else the first line where they differ.
std::string difference(const std::string& before, const std::string& now) {
  size_t line = 1;
  size_t at = 0;
  while (at < before.size() && at < now.size()) {
    const size_t end = std::min(before.find('\n', at), now.find('\n', at));
    if (end == std::string::npos || before.compare(at, end - at + 1, now, at, end - at + 1) != 0) {
      break;
    }
    at = end + 1;
    ++line;
  }
  if (before.size() == now.size() && at >= before.size()) return std::string();
  const auto lineAt = [at](const std::string& text) {
    return at >= text.size() ? std::string("(end)") : text.substr(at, text.find('\n', at) - at);
  };
  return "line " + std::to_string(line) + ": before \"" + lineAt(before) + "\", now \"" +
         lineAt(now) + "\"";
}

std::string outline(const std::string& html) {
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR);
  if (doc == nullptr) return "(unparsable)";
  std::string out;
  outline(xmlDocGetRootElement(doc), &out);
  xmlFreeDoc(doc);
  return out;
}

TEST(StatusPage, ShowsWhatTheNameLookingStylesheetShowed) {
  const quorvi::testing::ScopedTimeZone zone("CET-1");
  const StatusPageRenderer page;
  const StatusPageRenderer before(TempDir::Read(QUORVI_TESTDATA_DIR "/status-before.xsl"));
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(before.ok());

  const DeviceCase connected = {"hall", DeviceCondition::kConnected, 0, 2, "", ""};
  const DeviceCase alarm = {"cellar \"B\" <&>", DeviceCondition::kConnected, 1, 0, "", ""};
  const DeviceCase silent = {"attic", DeviceCondition::kNotResponding,        1,
                             4000,    "no answer within 500 ms (8 in a row)", "Failed: time-out"};
  const DeviceCase portless = {"garage",
                               DeviceCondition::kPortFailed,
                               -1,
                               -1,
                               "cannot open /dev/ttyUSB7: No such file or directory",
                               "Failed: no port"};
  const DeviceCase starting = {"caf\xc3\xa9", DeviceCondition::kStarting, -1, -1, "", ""};
  const DeviceCase stopped = {"shed", DeviceCondition::kStopped, 0, 90000, "", ""};
  struct Case {
    const char* what;
    std::vector<DeviceCase> devices;
    int events;
    int fold;
    int32_t pollMs;
  } cases[] = {
      {"nothing yet", {}, 0, 0, 0},
      {"one starting unit", {starting}, 1, 0, 500},
      {"one of each condition",
       {connected, alarm, silent, portless, starting, stopped},
       12,
       0,
       2000},
      {"full log, some folded", {silent, connected}, 100, 7, 1000},
      {"every entry folded", {portless}, 5, 1, 30000},
      {"alarm and silence together", {alarm, silent, alarm}, 2, 2, 500},
  };
  for (const Case& c : cases) {
    StatusSnapshot s;
    s.hostName = "bench <one>";
    s.pollIntervalMs = c.pollMs;
    s.now = kNow;
    for (size_t i = 0; i < c.devices.size(); ++i) {
      s.devices.push_back(device(c.devices[i], static_cast<int32_t>(i + 1)));
    }
    s.events = events(c.events, c.fold);
    std::string xml;
    ASSERT_TRUE(statusXml(s, &xml)) << c.what;
    std::string now;
    std::string then;
    ASSERT_TRUE(page.render(xml, &now)) << c.what;
    ASSERT_TRUE(before.render(xml, &then)) << c.what;
    EXPECT_EQ("", difference(outline(then), outline(now))) << c.what;
    // The report's blanks are left out when it is read, not a blank event.
    if (c.events > 3) {
      EXPECT_NE(std::string::npos, now.find("<td>   </td>")) << c.what;
    }
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
