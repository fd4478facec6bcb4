/*
 * Checks the UPS utilities through the real resolver, time-zone settings, profile files and page
 * directories. A log sink collects the messages of failed lookups, and a fixture turns profile
 * text into an opened definition file. Several tests preset the output to "old" and look for it
 * after a failure, which proves that it was not touched. Verbosity and time zone belong to the
 * whole process, so the helpers that change them are scoped objects.
 */
#include "app/common/ups/upsutils.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace quorvi {
namespace {

// PageTest depends on what lies in this directory: Alpha has an .html page and a _func page, Beta
// only an .xsl page, Gamma nothing, and both shared pages exist.
const std::string kPages = QUORVI_TESTDATA_DIR "/pages";

TEST(ConnectionTest, NamesAndIds) {
  struct Case {
    uint16_t id;
    const char* name;
  } cases[] = {{0, "Serial"}, {1, "Cable 1"}, {13, "Cable 13"}, {99, "R-Close"}, {111, "R-Open"},
               {213, "TOLK"}, {214, "STS"},   {112, "SNMP"},    {215, "USB"}};
  for (const Case& c : cases) {
    EXPECT_EQ(connectionName(c.id), c.name);
    EXPECT_EQ(connectionId(c.name), c.id);
  }
  // 100 and 14 fall into gaps of the table, so the fallback name answers.
  EXPECT_EQ(connectionName(100), "Serial");
  EXPECT_EQ(connectionName(14), "Serial");
  // The match is exact: neither another case nor a trailing blank is forgiven.
  EXPECT_EQ(connectionId("cable 1"), 0);
  EXPECT_EQ(connectionId("Cable 1 "), 0);
  EXPECT_EQ(connectionId(""), 0);
}

TEST(LookupTest, NumericAndLocalhost) {
  EXPECT_EQ(lookupIPv4("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(lookupIPv4("10.1.2.3"), 0x0A010203u);
  EXPECT_EQ(lookupIPv4(""), 0u);
  EXPECT_EQ(lookupIPv4("localhost"), 0x7F000001u);
  EXPECT_EQ(lookupIPv4("::1"), 0u);  // no IPv4 address

  EXPECT_EQ(lookupFamily("127.0.0.1"), AF_INET);
  EXPECT_EQ(lookupFamily("::1"), AF_INET6);
  std::optional<int> local = lookupFamily("localhost");
  ASSERT_TRUE(local.has_value());
  // Which family comes first for localhost depends on the machine's resolver setup, so both are
  // accepted.
  EXPECT_TRUE(*local == AF_INET || *local == AF_INET6);
  EXPECT_FALSE(lookupFamily(nullptr).has_value());
}

// Collects the messages glog logs while it lives, at verbosity 3.
class LogCapture : public google::LogSink {
 public:
  // The old level is saved before FLAGS_v is raised, so that the destructor can put it back.
  LogCapture() : saved_v_(FLAGS_v) {
    FLAGS_v = 3;
    google::AddLogSink(this);
  }
  ~LogCapture() override {
    // The sink has to be unregistered while the object is still whole, or glog would go on calling
    // it after its end.
    google::RemoveLogSink(this);
    FLAGS_v = saved_v_;
  }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    // The length bounds the message; a terminating NUL is not relied on.
    lines.emplace_back(message, length);
  }
  std::vector<std::string> lines;

 private:
  int saved_v_;
};

TEST(LookupTest, FailuresAreLogged) {
  {
    // Each capture has a block of its own, so the count of one line covers a single lookup.
    LogCapture log;
    EXPECT_FALSE(lookupFamily("").has_value());
    ASSERT_EQ(log.lines.size(), 1u);
    // No blank between the host and the error text.
    EXPECT_EQ(log.lines[0], std::string("looking up :") + gai_strerror(EAI_NONAME));
  }
  {
    LogCapture log;
    EXPECT_EQ(lookupIPv4("::1"), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    // The host "::1" follows "looking up :" directly, which makes three colons in a row. The error
    // text after the blank is the library's, so the test asks only that there is some.
    const std::string head = "looking up :::1 ";
    EXPECT_EQ(log.lines[0].substr(0, head.size()), head);
    EXPECT_GT(log.lines[0].size(), head.size());
  }
  LogCapture quiet;
  // The constructor has just raised the level to 3; at 2 the VLOG(3) messages are dropped. The
  // destructor still restores the level saved before both changes.
  FLAGS_v = 2;
  lookupFamily("");
  EXPECT_TRUE(quiet.lines.empty());
}

TEST(TimeZoneTest, AbbreviationOfTheLocalZone) {
  // The TZ strings used here give an offset and no summer time, so the expected abbreviation holds
  // on any date.
  quorvi::testing::ScopedTimeZone zone("UTC0");
  EXPECT_EQ(timeZoneName(), "UTC");
  quorvi::testing::ScopedTimeZone::Set("EST5");
  EXPECT_EQ(timeZoneName(), "EST");
  // A TZ changed without tzset counts as well.
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(timeZoneName(), "CET");
}

TEST(Latin1Test, ToUtf8) {
  EXPECT_EQ(latin1ToUtf8("\xE4"), "\xC3\xA4");
  // 0x80 and 0xFF are the two ends of the range that needs two bytes. The z can follow \x80
  // directly because it is not a hex digit and so ends the escape.
  EXPECT_EQ(latin1ToUtf8("a\x80z\xFF"), "a\xC2\x80z\xC3\xBF");
  EXPECT_EQ(latin1ToUtf8("plain"), "plain");
  EXPECT_EQ(latin1ToUtf8(nullptr), "");
}

struct DefCloser {
  void operator()(XDEFFILE* d) const { XDefClose(d); }
};

class ProfileTest : public ::testing::Test {
 protected:
  void Open(const std::string& text) {
    // The new file is opened before reset closes the profile held so far, so a test may call Open
    // repeatedly.
    def_.reset(XDefOpen(tmp_.Write("m.def", text).c_str(), 1));
    ASSERT_TRUE(def_);
  }
  // Declared before def_ and therefore destroyed after it: the profile is closed before its
  // directory object goes.
  quorvi::testing::TempDir tmp_;
  std::unique_ptr<XDEFFILE, DefCloser> def_;
};

TEST_F(ProfileTest, VendorName) {
  Open("[VENDOR]\nMANUFACTURER = Norvane Power\n");
  EXPECT_EQ(vendorName(def_.get()), "Norvane Power");
  Open("[VENDOR]\nOemId=1\n");
  EXPECT_EQ(vendorName(def_.get()), "unknown");
  EXPECT_EQ(vendorName(nullptr), "unknown");
}

TEST_F(ProfileTest, UpsPageBase) {
  // This string holds 17 bars, so whatever a line appends to it starts field 17, the page base.
  const std::string fields = "|1|S|3|4|0x1|6|7|8|9|10|11|12|13|14|15|16|";
  Open(
      "[UPS]\n"
      "\"Alpha 1000\"" +
      fields +
      " Alpha Page |18\n"
      "\"Alpha\"" +
      fields +
      "|18\n"
      "\"Beta\"" +
      fields +
      "Tail\n"
      "\"Short\"|1|2\n"
      "\"Zeta\"|1\n"
      "Omega without bar\n"
      "\"Omega\"" +
      fields + "omega\n");
  struct Case {
    const char* model;
    bool found;
    const char* base;
  } cases[] = {
      {"Alpha 1000", true, "alpha page"},
      {"Alpha", true, "ups"},  // the first line only contains the name
      {"Beta", true, "tail"},  // no '|' after field 17
      {"Short", false, ""},    // a '|' missing on the way
      {"Omega", false, ""},    // a line without '|' ends the search first
      {"Nope", false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(upsPageBase(def_.get(), c.model, out), c.found) << c.model;
    EXPECT_EQ(out, c.found ? c.base : "old") << c.model;
  }
}

TEST(PageTest, UpsAndFunctionsPages) {
  struct Case {
    const char* model;
    const char* ups;
    const char* functions;
  } cases[] = {
      {"", "ups.html", "functions.html"},
      {"Alpha", "Alpha.html", "Alpha_func.html"},
      {"Beta", "Beta.xsl", "functions.html"},
      {"Gamma", "ups.html", "functions.html"},
      {"../pages/Alpha", "ups.html", "functions.html"},  // never outside the directory
  };
  // "../pages/Alpha" would lead back to the existing Alpha.html, so only the refusal of a '/'
  // makes ups.html the answer.
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(upsPage(kPages, c.model, out)) << c.model;
    EXPECT_EQ(out, kPages + "/" + c.ups) << c.model;
    ASSERT_TRUE(functionsPage(kPages, c.model, out)) << c.model;
    EXPECT_EQ(out, kPages + "/" + c.functions) << c.model;
  }
  // An empty directory lacks the shared pages too, so the last candidates fail as well.
  quorvi::testing::TempDir empty;
  std::string out = "old";
  EXPECT_FALSE(upsPage(empty.path(), "Alpha", out));
  EXPECT_FALSE(functionsPage(empty.path(), "Alpha", out));
  EXPECT_EQ(out, "old");
}

TEST(ComstrTest, Edits) {
  const std::string c = "/dev/ttyS1:9600,N,8,1";
  std::string out;
  ASSERT_TRUE(comstrDevice(c, out));
  EXPECT_EQ(out, "/dev/ttyS1");
  ASSERT_TRUE(comstrBaud(c, out));
  EXPECT_EQ(out, "9600");
  ASSERT_TRUE(comstrSetBaud(c, 19200, out));
  EXPECT_EQ(out, "/dev/ttyS1:19200,N,8,1");
  ASSERT_TRUE(comstrSetDevice(c, "/dev/ttyS2", out));
  EXPECT_EQ(out, "/dev/ttyS2:9600,N,8,1");

  // Each of these calls misses a separator it needs: the device functions get no ':', and the baud
  // functions get a ':' without a ',' behind it.
  out = "old";
  EXPECT_FALSE(comstrDevice("/dev/ttyS1", out));
  EXPECT_FALSE(comstrBaud("/dev/ttyS1:9600", out));
  EXPECT_FALSE(comstrSetBaud("/dev/ttyS1:9600", 1200, out));
  EXPECT_FALSE(comstrSetDevice("9600,N,8,1", "/dev/x", out));
  EXPECT_EQ(out, "old");
  // The baud rate is the text between the ':' and the ',' after it.
  ASSERT_TRUE(comstrSetBaud("/dev/a,b:9600,N,8,1", 300, out));
  EXPECT_EQ(out, "/dev/a,b:300,N,8,1");
}

}  // namespace
}  // namespace quorvi
