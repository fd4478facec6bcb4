/*
 * Checks the report text against literal XML, mostly byte for byte. Documents are written as JSON
 * and turned into BSON by Doc; the fixture's Json wraps a value table in an otherwise valid
 * document, whose fixed parts reappear in kHead, kValuesEnd and kTail. Two tests also pass their
 * report through xmllint. The XmlValuesTest and EscapeXmlTest cases call the smaller functions
 * directly and need no time zone.
 */
#include "app/common/ups/xmlreport.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

#include "app/common/document/bsonvalue.h"
#include "testing/program.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace quorvi {
namespace {

// The JSON spelling picks the BSON type under test: 230 becomes a 32-bit integer, 12.5 or 1.0 a
// double, and {"$numberLong": "7"} a 64-bit integer.
BSONObject Doc(const std::string& json) {
  bson_error_t error;
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                                   static_cast<ssize_t>(json.size()), &error);
  // EXPECT, not ASSERT, because gtest's fatal checks work only in functions returning void.
  EXPECT_NE(nullptr, doc) << json << ": " << error.message;
  return BSONObject(shareDocument(doc));
}

// True when xmllint parses the text as well-formed XML.
bool WellFormed(const std::string& xml) {
  quorvi::testing::TempDir tmp;
  const std::string path = tmp.Write("report.xml", xml);
  // --noout keeps xmllint from printing the document, so its output is just the complaints;
  // --nonet keeps it off the network.
  const quorvi::testing::ProgramResult lint = quorvi::testing::RunProgram(
      {"xmllint", "--noout", "--nonet", path}, "", tmp.File("out"), std::chrono::seconds(60));
  // Adds xmllint's own message to the failure, which the caller's EXPECT_TRUE could not show.
  if (lint.status != 0) ADD_FAILURE() << lint.output;
  return lint.status == 0;
}

// Runs in UTC so that event times are fixed; puts TZ back afterwards.
class XmlReportTest : public ::testing::Test {
 protected:
  // A full document with the given valtable, ups extras and report time.
  static std::string Json(const std::string& valtable, const std::string& upsExtra = "",
                          const std::string& time = R"("2024-03-01 08:05")") {
    // The arguments are pasted in as raw JSON. A time given as text therefore brings its own
    // quotes, and upsExtra must start with a comma because it follows valtable inside "ups".
    return R"({"report": {"time": )" + time +
           R"(, "_platform": "KV920", "refresh": 30},
               "ups": {"_oemViewName": "Norvane UPS", "_selected_ups_id": 2,
                       "valtable": )" +
           valtable + upsExtra + "}}";
  }

 private:
  // gtest builds a new fixture for each test, so the zone is set before the body runs and put back
  // even after a failed assertion.
  quorvi::testing::ScopedTimeZone zone_{"UTC0"};
};

// Holds the values Json writes by default and the stylesheet name "ups.xsl"; a change to either
// must be made here too. It stops after the two fixed values, where the members of valtable begin.
const char kHead[] =
    "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"ups.xsl\" ?>\n\n"
    "<norvane>\n\t<KV920>\n\t\t<report time=\"2024-03-01 08:05\"\t_platform=\"KV920\"\t"
    "refresh=\"30\">\t\n"
    "\t\t\t<user></user>\n\t\t\t<status>\n\t\t\t\t<zone oid=\"\" name=\"\" prio=\"u\">\n"
    "\t\t\t\t\t<host oid=\"\" address=\"\" _OS=\"KV920\">\n"
    "\t\t\t\t\t\t<service type=\"KV920\" oid=\"\" port=\"\" prio=\"u\">\n"
    "\t\t\t\t\t\t\t<values>\n"
    "\t\t\t\t\t\t\t\t<value name=\"_oemViewName\" val=\"Norvane UPS\"/>\n"
    "\t\t\t\t\t\t\t\t<value name=\"_selected_ups_id\" val=\"2\"/>\n";
// Kept apart from kTail because the modules element goes between the two.
const char kValuesEnd[] = "\t\t\t\t\t\t\t</values>\n";
const char kTail[] =
    "\t\t\t\t\t\t</service>\n\t\t\t\t\t</host>\n\t\t\t\t</zone>\n\t\t\t</status>\n"
    "\t\t</report>\n\t</KV920>\n</norvane>";

// Puts each writable type, both kinds of array, two events and two modules into one report. The
// 64-bit values need $numberLong, and the second event carries a "]]>" to force a split CDATA
// section.
TEST_F(XmlReportTest, FullReportByteForByte) {
  BSONObject doc = Doc(Json(
      R"({"vin": 230, "vbat": 12.5, "energy": {"$numberLong": "5000000000"},
          "model": "A<B & C", "phases": [230, 231], "mixed": [1.5, "x", {"$numberLong": "7"}]})",
      R"(, "log_entries": [{"time": 0, "event": "Power <fail> & back"},
                            {"time": 1709280309, "event": "odd ]]> text"}],
          "modules": [{"temp": 21}, {}])"));
  std::string out;
  ASSERT_TRUE(writeXmlReport(doc, "ups.xsl", out));
  // Members appear in document order. The empty second module still gets its pair of tags, and
  // event texts keep their raw < and & because they sit in CDATA.
  const std::string want =
      std::string(kHead) +
      "\t\t\t\t\t\t\t\t<value name=\"vin\" val=\"230\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"vbat\" val=\"12.500000\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"energy\" val=\"5000000000\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"model\" val=\"A&lt;B &amp; C\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"phases\" count=\"2\" val=\"230\" val2=\"231\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"mixed\" count=\"3\" val=\"1.500000\" val2=\"x\" "
      "val3=\"7\"/>\n"
      "\t\t\t\t\t\t\t\t<value name=\"event\" date=\"01/01/1970\" time=\"00:00:00\">"
      "<![CDATA[Power <fail> & back]]></value >\n"
      "\t\t\t\t\t\t\t\t<value name=\"event\" date=\"03/01/2024\" time=\"08:05:09\">"
      "<![CDATA[odd ]]]]><![CDATA[> text]]></value >\n" +
      kValuesEnd +
      "\t\t\t\t\t\t\t<modules>\n"
      "\t\t\t\t\t\t\t\t<module>\n"
      "\t\t\t\t\t\t\t\t<value name=\"temp\" val=\"21\"/>\n"
      "\t\t\t\t\t\t\t\t</module>\n"
      "\t\t\t\t\t\t\t\t<module>\n"
      "\t\t\t\t\t\t\t\t</module>\n"
      "\t\t\t\t\t\t\t</modules>\n" +
      kTail;
  EXPECT_EQ(out, want);
  // The comparison above pins the text but would also accept a malformed expectation, so a real
  // parser has the last word.
  EXPECT_TRUE(WellFormed(out));
}

TEST_F(XmlReportTest, WithoutLogAndModules) {
  // Three ways to have nothing to add: both members absent, an empty modules array, and a log that
  // is not an array. All must give the same report, with no empty modules element.
  for (const char* extra : {"", R"(, "modules": [])", R"(, "log_entries": "none")"}) {
    std::string out;
    ASSERT_TRUE(writeXmlReport(Doc(Json(R"({"vin": 230})", extra)), "ups.xsl", out)) << extra;
    EXPECT_EQ(out, std::string(kHead) + "\t\t\t\t\t\t\t\t<value name=\"vin\" val=\"230\"/>\n" +
                       kValuesEnd + kTail)
        << extra;
  }
}

TEST_F(XmlReportTest, AttributeTextsAreEscaped) {
  // Written out in full because Json fixes the platform and view name, which need special
  // characters here. A refresh of true is accepted and comes out as 1.
  BSONObject doc = Doc(R"({"report": {"time": "a\"b", "_platform": "<p>", "refresh": true},
                           "ups": {"_oemViewName": "Tom & Jerry's", "_selected_ups_id": 1,
                                   "valtable": {"k\"ey<": "v"}}})");
  std::string out;
  ASSERT_TRUE(writeXmlReport(doc, "ups.xsl", out));
  EXPECT_NE(out.find("time=\"a&quot;b\"\t_platform=\"&lt;p&gt;\"\trefresh=\"1\">"),
            std::string::npos);
  EXPECT_NE(out.find("val=\"Tom &amp; Jerry&apos;s\""), std::string::npos);
  // Member names are escaped as well as values, since they land in an attribute too.
  EXPECT_NE(out.find("name=\"k&quot;ey&lt;\" val=\"v\""), std::string::npos);
  EXPECT_TRUE(WellFormed(out));
}

TEST_F(XmlReportTest, EventTimesAreLocal) {
  // The zone TZ names now counts, even when nothing re-read it since it was
  // set (the fixture restores TZ).
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // 1 July 2024 10:00:00 UTC is noon in summer time.
  std::string out;
  // No tzset is called here, so the new zone counts only because writeEvents calls it. CET-1 means
  // one hour east of UTC, and summer time adds another, so 10:00 UTC becomes 12:00.
  ASSERT_TRUE(writeXmlReport(
      Doc(Json("{}",
               R"(, "log_entries": [{"time": {"$numberLong": "1719828000"}, "event": "e"}])")),
      "ups.xsl", out));
  EXPECT_NE(out.find("<value name=\"event\" date=\"07/01/2024\" time=\"12:00:00\">"),
            std::string::npos)
      << out;
}

TEST_F(XmlReportTest, NumbersAsReportTime) {
  std::string out;
  // The time may be a number in the document; it is converted to text, so 1700 gives time="1700".
  ASSERT_TRUE(writeXmlReport(Doc(Json("{}", "", "1700")), "ups.xsl", out));
  EXPECT_NE(out.find("<report time=\"1700\"\t"), std::string::npos);
}

TEST_F(XmlReportTest, FailuresLeaveTheOutputUntouched) {
  // This half and the next are valid on their own, so a case built from one of them fails only
  // through the part it spells out.
  const std::string ups = R"("ups": {"_oemViewName": "v", "_selected_ups_id": 1, "valtable": {}})";
  const std::string report = R"("report": {"time": "t", "_platform": "p", "refresh": 1})";
  // The first twelve cases drop or mistype a required path, the next six put an unwritable type
  // into valtable, and the last four break log entries or a module. Although true passes as a
  // refresh, 1.0 and "1" do not.
  const std::string cases[] = {
      "{" + ups + "}",
      R"({"report": {"_platform": "p", "refresh": 1}, )" + ups + "}",
      R"({"report": {"time": "t", "refresh": 1}, )" + ups + "}",
      R"({"report": {"time": "t", "_platform": "p"}, )" + ups + "}",
      R"({"report": {"time": "t", "_platform": "p", "refresh": 1.0}, )" + ups + "}",
      R"({"report": {"time": "t", "_platform": "p", "refresh": "1"}, )" + ups + "}",
      "{" + report + R"(, "ups": {"_selected_ups_id": 1, "valtable": {}}})",
      "{" + report + R"(, "ups": {"_oemViewName": "v", "valtable": {}}})",
      "{" + report + R"(, "ups": {"_oemViewName": "v", "_selected_ups_id": 1.5, "valtable": {}}})",
      "{" + report + R"(, "ups": {"_oemViewName": "v", "_selected_ups_id": 1}})",
      "{" + report + R"(, "ups": {"_oemViewName": "v", "_selected_ups_id": 1, "valtable": [1]}})",
      "{" + report + R"(, "ups": {"_oemViewName": "v", "_selected_ups_id": 1, "valtable": 3}})",
      Json(R"({"on": true})"),
      Json(R"({"sub": {"a": 1}})"),
      Json(R"({"n": null})"),
      Json(R"({"d": {"$date": 0}})"),
      Json(R"({"list": [true]})"),
      Json(R"({"list": [[1]]})"),
      Json("{}", R"(, "log_entries": [{"event": "no time"}])"),
      Json("{}", R"(, "log_entries": [{"time": 5}])"),
      Json("{}", R"(, "log_entries": [7])"),
      Json("{}", R"(, "modules": [{"on": false}])"),
  };
  for (const std::string& json : cases) {
    // A non-empty start value shows that a failure neither fills nor clears the string. This
    // matters most for the module case, which fails after nearly the whole report has been built.
    std::string out = "old";
    EXPECT_FALSE(writeXmlReport(Doc(json), "ups.xsl", out)) << json;
    EXPECT_EQ(out, "old") << json;
  }
}

TEST(XmlValuesTest, StopsAtTheFirstUnwritableMember) {
  BSONObject doc = Doc(R"({"a": 1, "b": false, "c": 2})");
  std::ostringstream out;
  EXPECT_FALSE(writeXmlValues(out, doc));
  // The name of b is written before its type is refused, so the text stops inside the attribute; c
  // is not reached.
  EXPECT_EQ(out.str(),
            "\t\t\t\t\t\t\t\t<value name=\"a\" val=\"1\"/>\n"
            "\t\t\t\t\t\t\t\t<value name=\"b");
  std::ostringstream none;
  // A default-built object has no members, which counts as success and writes nothing.
  EXPECT_TRUE(writeXmlValues(none, BSONObject()));
  EXPECT_EQ(none.str(), "");
}

TEST(XmlValuesTest, OneLinePerMember) {
  // Covers sign, size, escaping and empty values. The double 1e20 is written out in full rather
  // than with an exponent, and an empty string still gets a val attribute while an empty array
  // does not.
  struct Case {
    const char* json;
    const char* line;  // after the 8 tabs and the start of the element
  } cases[] = {
      {R"({"k": -7})", "k\" val=\"-7\"/>\n"},
      {R"({"k": {"$numberLong": "-5000000000"}})", "k\" val=\"-5000000000\"/>\n"},
      {R"({"k": -0.5})", "k\" val=\"-0.500000\"/>\n"},
      {R"({"k": 1e20})", "k\" val=\"100000000000000000000.000000\"/>\n"},
      {R"({"k": "say \"a\" > 'b'"})", "k\" val=\"say &quot;a&quot; &gt; &apos;b&apos;\"/>\n"},
      {R"({"k": ""})", "k\" val=\"\"/>\n"},
      {R"({"k": []})", "k\" count=\"0\"/>\n"},
      {R"({"k": ["<"]})", "k\" count=\"1\" val=\"&lt;\"/>\n"},
  };
  for (const Case& c : cases) {
    // A new stream per case, so number formatting set by a double cannot carry over to the next
    // case.
    std::ostringstream out;
    EXPECT_TRUE(writeXmlValues(out, Doc(c.json))) << c.json;
    EXPECT_EQ(out.str(), std::string("\t\t\t\t\t\t\t\t<value name=\"") + c.line) << c.json;
  }
}

TEST(EscapeXmlTest, ReplacesTheFiveCharactersOnly) {
  EXPECT_EQ(escapeXml("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
  // Control bytes and bytes above 0x7f pass through one by one, with no check that they form valid
  // UTF-8. The space after \xe4 ends the hex escape, which would otherwise take the b as another
  // digit.
  EXPECT_EQ(escapeXml(std::string("a\x01\xe4 b", 5)), std::string("a\x01\xe4 b", 5));
  EXPECT_EQ(escapeXml(""), "");
}

}  // namespace
}  // namespace quorvi
