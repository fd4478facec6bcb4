// The status formats against names a configuration file can carry: every
// page stays valid for the real consumers (xmllint, the page renderer, a
// strict JSON parser, promtool), and the operator's page says what matters.
#include "tools/buzzerhost/status/statusFormats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/common/document/document.h"
#include "testing/program.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"
#include "tools/buzzerhost/status/deviceReport_test.h"
#include "tools/buzzerhost/status/statusModel.h"
#include "tools/buzzerhost/status/statusPage.h"

namespace quorvi {
namespace buzzerhost {
namespace {

class HostileNamesTest : public ::testing::Test {
 protected:
  // Checks each format of the snapshot with its real consumer.
  void expectValid(const StatusSnapshot& s, const std::string& what) {
    std::string xml;
    ASSERT_TRUE(statusXml(s, &xml)) << what;
    const std::string xmlPath = dir.Write("status.xml", xml);
    const ProgramResult xmllint = check({"xmllint", "--noout", xmlPath});
    EXPECT_EQ(0, xmllint.status) << what << "\n" << xmllint.output;

    std::string html;
    EXPECT_TRUE(renderer.render(xml, &html)) << what;
    EXPECT_EQ(std::string::npos, html.find("<script")) << what;
    const std::string htmlPath = dir.Write("page.html", html);
    const ProgramResult htmlLint = check({"xmllint", "--html", "--noout", htmlPath});
    EXPECT_EQ(0, htmlLint.status) << what << "\n" << htmlLint.output;

    const std::string jsonPath = dir.Write("devices.json", devicesJson(s));
    const ProgramResult json =
        check({"python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))",
               jsonPath});
    EXPECT_EQ(0, json.status) << what << "\n" << json.output;

    const std::string metricsPath = dir.Write("metrics.txt", metricsText(s));
    const ProgramResult promtool = check({"promtool", "check", "metrics"}, metricsPath);
    EXPECT_EQ(0, promtool.status) << what << "\n" << promtool.output;
  }

  using ProgramResult = quorvi::testing::ProgramResult;
  // A checking tool run to its end on the file named in words or given as
  // standard input: its exit status and what it wrote.
  ProgramResult check(const std::vector<std::string>& words, const std::string& inPath = "") {
    return quorvi::testing::RunProgram(words, inPath, dir.File("tool-output.txt"),
                                       std::chrono::seconds(60));
  }

  using TempDir = quorvi::testing::TempDir;
  TempDir dir;
  StatusPageRenderer renderer;
};

TEST_F(HostileNamesTest, EveryFormatStaysValidForAnyName) {
  ASSERT_TRUE(renderer.ok());
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"invalid UTF-8", "caf\xE9 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82"},
      {"control characters", std::string("a\x01"
                                         "b\x1b[31m\x7f\0z",
                                         12)},
      {"CDATA end", "x]]>y]]]]><![CDATA[z"},
      {"markup", "<script>alert(1)</script><b>&amp;"},
      {"quotes", "\"double\" 'single' `back`"},
      {"backslash", "a\\b\\\\c\\n\\"},
      {"newline", "a\nb\r\nc"},
      {"noncharacters and C1", "\xEF\xBF\xBF\xEF\xBF\xBE\xC2\x85\xC2\x9B"},
      {"10,000 characters", std::string(10000, 'n')},
  };
  for (const Case& c : cases) {
    // The same name for the host, two devices (one answering with an
    // alarm, one not responding), a condition reason and an event.
    StatusModel model(c.name);
    model.setPollInterval(1000);
    const size_t a = model.addDevice(c.name, "1");
    const size_t b = model.addDevice(c.name, "1");
    model.stateChanged(a, 4);
    model.setCondition(a, DeviceCondition::kConnected, "");
    const BSONObject r = deviceReport(c.name, 1);
    model.polled(a, Status::OK(), &r, 0.01);
    model.setCondition(b, DeviceCondition::kNotResponding, "no answer: " + c.name);
    model.polled(b, Status::Failed(c.name), nullptr, 0.5);
    model.event("reloaded " + c.name);
    expectValid(model.snapshot(), c.what);
  }
}

// Names that differ only in what the pages must replace, or not at all,
// still give one series each.
TEST_F(HostileNamesTest, DevicesOfTheSameNameGetSeriesOfTheirOwn) {
  StatusModel model("bench");
  model.addDevice("a\nb", "1");
  model.addDevice("a\rb", "1");
  model.addDevice("same", "2");
  model.addDevice("same", "2");
  const StatusSnapshot s = model.snapshot();
  expectValid(s, "duplicates");
  std::set<std::string> series;
  const std::string text = metricsText(s);
  size_t at = 0;
  while ((at = text.find("buzzerhost_device_state{", at)) != std::string::npos) {
    const size_t end = text.find('}', at);
    EXPECT_TRUE(series.insert(text.substr(at, end - at)).second) << text.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(4u, series.size()) << text;
  EXPECT_NE(std::string::npos,
            text.find("buzzerhost_device_state{device=\"same\",id=\"2\",index=\"4\"} 0\n"));
}

// The page for an operator: the summary, a banner for an alarm and for a
// unit that does not answer, the condition with its time, events newest
// first with their counts, one time format, the refresh from the poll
// interval.
TEST_F(HostileNamesTest, PageSummarisesAndMarksAlarmsAndSilentUnits) {
  const quorvi::testing::ScopedTimeZone utc("UTC0");
  StatusModel model("bench");
  model.setPollInterval(500);
  const size_t hall = model.addDevice("hall", "3");
  const size_t cellar = model.addDevice("cellar", "4");
  model.stateChanged(hall, 4);
  model.setCondition(hall, DeviceCondition::kConnected, "");
  const BSONObject alarm = deviceReport("hall", 1);
  model.polled(hall, Status::OK(), &alarm, 0.01);
  model.setCondition(cellar, DeviceCondition::kNotResponding, "no answer within 500 ms");
  for (int i = 0; i < 3; ++i) model.event("cellar: retrying");
  StatusSnapshot s = model.snapshot();
  s.now = s.devices[1].conditionSince + 200;  // 3 min 20 s later

  std::string xml;
  ASSERT_TRUE(statusXml(s, &xml));
  std::string html;
  ASSERT_TRUE(renderer.render(xml, &html));
  for (const std::string& part : {
           std::string("2 units, 1 alarm on, 1 not responding"),
           std::string("class=\"summary level-alarm\""),
           std::string("<meta http-equiv=\"refresh\" content=\"2\">"),
           std::string("BUZZER ALARM ON"),
           std::string("NOT RESPONDING, never answered"),
           std::string("<span class=\"condition-for\">3 min 20 s</span>"),
           std::string("no answer within 500 ms"),
           std::string("<li class=\"alarm-on\">buzzer alarm: on</li>"),
           std::string("<li class=\"on\">relay: on</li>"),
           std::string("<span class=\"id\">4</span>"),
           std::string("unanswered <span class=\"failures\">0</span>"),
       }) {
    EXPECT_NE(std::string::npos, html.find(part)) << part << "\n" << html;
  }
  // Each fold count on its own event's row.
  const auto row = [&html](const std::string& event) {
    const size_t at = html.find("<td>" + event + "</td>");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
  };
  EXPECT_NE(std::string::npos, row("cellar: retrying").find("×3 since ")) << html;
  EXPECT_NE(std::string::npos, row("hall: buzzer alarm on").find(">1</td>")) << html;
  // Newest event first; every time on the page in one form.
  EXPECT_LT(html.find("cellar: retrying"), html.find("hall: connected")) << html;
  EXPECT_EQ(std::string::npos, html.find("/20")) << "a date not in ISO form\n" << html;
  EXPECT_EQ(std::string::npos, html.find("04.01.2027")) << html;

  // The device list and the metrics carry the condition and the id.
  BSONBuilder parsed;
  ASSERT_TRUE(parsed.fromJSON(devicesJson(s).c_str()).ok());
  const BSONObject doc = parsed.toObject(false);
  EXPECT_EQ("4", doc.getString("devices.1.id", std::string()));
  EXPECT_EQ("not responding", doc.getString("devices.1.condition", std::string()));
  EXPECT_EQ("no answer within 500 ms", doc.getString("devices.1.conditionReason", std::string()));
  EXPECT_EQ("cellar: retrying", doc.getString("events.6.event", std::string()));
  EXPECT_EQ(3, doc.getNumber("events.6.count", 0));
  const std::string metrics = metricsText(s);
  EXPECT_NE(std::string::npos,
            metrics.find("buzzerhost_device_condition{device=\"cellar\",id=\"4\",index=\"2\"} 2\n"))
      << metrics;
}

TEST(StatusFormats, RefreshFollowsThePollIntervalWithinBounds) {
  struct Case {
    int32_t pollMs;
    const char* refresh;
  } cases[] = {{0, "refresh=\"10\""},   {100, "refresh=\"2\""},    {1000, "refresh=\"2\""},
               {2500, "refresh=\"3\""}, {30000, "refresh=\"30\""}, {600000, "refresh=\"60\""}};
  for (const Case& c : cases) {
    StatusModel model("bench");
    model.setPollInterval(c.pollMs);
    std::string xml;
    ASSERT_TRUE(statusXml(model.snapshot(), &xml));
    EXPECT_NE(std::string::npos, xml.find(c.refresh)) << c.pollMs << "\n" << xml;
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
