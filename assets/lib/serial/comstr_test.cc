/*
 * Checks the comstr parser end to end: a table of texts is built without defaults, then separate
 * tests cover defaults, in-place building, null arguments, the length limit, name splitting and
 * the termios mappings. Where a ReportCapture is in use, the exact texts and their order are
 * compared, so rewording or reordering a report breaks these tests. Take() hands over the reports
 * gathered so far and starts afresh, which lets one test check several calls in turn.
 */
#include "assets/lib/serial/comstr.h"

#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/serial/line_speeds.h"
#include "assets/lib/serial/report_capture.h"
#include "gtest/gtest.h"

namespace {

using quorvi::testing::ReportCapture;
using Texts = std::vector<std::string>;

// A missing parity is reported as this single byte, the char value of -1, while missing numbers
// are printed as "-1".
const std::string kFF = "\xff";

// One input with the whole record expected from it. Without defaults, a value that is missing or
// refused is expected as 0, whatever the text said: "9600,M,8,1" gives parity 0 and keeps the
// other three.
struct BuildCase {
  const char* comstr;
  int32_t result;
  const char* field;  // expected comstr field
  int32_t baud, parity, dataBits, stopBits;
  // Expected in the order comstr, baud rate, parity, data bits, stop bits.
  Texts reports;
};

// The capture is a fixture member, so each case starts with its own and it is in place before the
// test body runs.
class BuildDCBTest : public ::testing::TestWithParam<BuildCase> {
 protected:
  ReportCapture capture_;
};

TEST_P(BuildDCBTest, WithoutDefaults) {
  const BuildCase& c = GetParam();
  XPLDCB dcb;
  // A field the build forgets to write would show up as 0x5A5A5A5A instead of passing as a
  // believable 0.
  std::memset(&dcb, 0x5A, sizeof dcb);
  EXPECT_EQ(XPLBuildDCB(c.comstr, &dcb, nullptr), c.result);
  EXPECT_STREQ(dcb.comstr, c.field);
  EXPECT_EQ(dcb.baudRate, c.baud);
  EXPECT_EQ(dcb.parity, c.parity);
  EXPECT_EQ(dcb.dataBits, c.dataBits);
  EXPECT_EQ(dcb.stopBits, c.stopBits);
  EXPECT_EQ(dcb.reserved1, -1);
  for (int32_t r : dcb.reserved2) EXPECT_EQ(r, -1);
  EXPECT_EQ(dcb.reserved3, 0);
  // Levels have to be checked before Take(), which removes the reports.
  for (const auto& r : ReportCapture::reports()) EXPECT_EQ(r.level, XDBG_ERROR) << r.text;
  EXPECT_EQ(ReportCapture::Take(), c.reports);
}

// Covers accepted texts first, then one bad value at a time, then texts that split badly. "COM1"
// has no colon, so the name is empty and its later reports start with ": ". "a:b:9600,N,8,1"
// splits after "a", leaving "b:9600,N,8,1"; the unreadable baud rate there makes all four values
// count as missing, although N, 8 and 1 follow.
INSTANTIATE_TEST_SUITE_P(
    Comstrs, BuildDCBTest,
    ::testing::Values(
        BuildCase{"/dev/ttyS1:9600,N,8,1", 1, "/dev/ttyS1:9600,N,8,1", 9600, 'N', 8, 1, {}},
        BuildCase{
            " /dev/ttyS1 : 9600,\tN, 8,\r\n1 ", 1, "/dev/ttyS1:9600,N,8,1", 9600, 'N', 8, 1, {}},
        BuildCase{"/dev/ttyS1:9600,e,7,2", 1, "/dev/ttyS1:9600,e,7,2", 9600, 'e', 7, 2, {}},
        BuildCase{
            "/dev/ttyS1:230400,o,5,1,xyz", 1, "/dev/ttyS1:230400,o,5,1,xyz", 230400, 'o', 5, 1, {}},
        BuildCase{"/dev/ttyS1:9600",
                  0,
                  "/dev/ttyS1:9600",
                  9600,
                  0,
                  0,
                  0,
                  {"/dev/ttyS1: invalid parity: " + kFF, "/dev/ttyS1: invalid databits: -1",
                   "/dev/ttyS1: invalid stopbits: -1"}},
        BuildCase{"/dev/ttyS1:14400,N,8,1",
                  0,
                  "/dev/ttyS1:14400,N,8,1",
                  0,
                  'N',
                  8,
                  1,
                  {"/dev/ttyS1: invalid baudrate: 14400"}},
        BuildCase{"/dev/ttyS1:0,N,8,1",
                  0,
                  "/dev/ttyS1:0,N,8,1",
                  0,
                  'N',
                  8,
                  1,
                  {"/dev/ttyS1: invalid baudrate: 0"}},
        BuildCase{"/dev/ttyS1:460800,N,8,1",
                  0,
                  "/dev/ttyS1:460800,N,8,1",
                  0,
                  'N',
                  8,
                  1,
                  {"/dev/ttyS1: invalid baudrate: 460800"}},
        // Out-of-range numbers saturate instead of wrapping into valid values
        // (2^32 + 9600 and 2^32 + 8).
        BuildCase{"/dev/ttyS1:4294976896,N,4294967304,1",
                  0,
                  "/dev/ttyS1:4294976896,N,4294967304,1",
                  0,
                  'N',
                  0,
                  1,
                  {"/dev/ttyS1: invalid baudrate: 2147483647",
                   "/dev/ttyS1: invalid databits: 2147483647"}},
        BuildCase{"/dev/ttyS1:9600,M,8,1",
                  0,
                  "/dev/ttyS1:9600,M,8,1",
                  9600,
                  0,
                  8,
                  1,
                  {"/dev/ttyS1: invalid parity: M"}},
        BuildCase{"/dev/ttyS1:9600,N,9,1",
                  0,
                  "/dev/ttyS1:9600,N,9,1",
                  9600,
                  'N',
                  0,
                  1,
                  {"/dev/ttyS1: invalid databits: 9"}},
        BuildCase{"/dev/ttyS1:9600,N,8,0",
                  0,
                  "/dev/ttyS1:9600,N,8,0",
                  9600,
                  'N',
                  8,
                  0,
                  {"/dev/ttyS1: invalid stopbits: 0"}},
        BuildCase{"COM1",
                  0,
                  "COM1",
                  0,
                  0,
                  0,
                  0,
                  {"invalid comstr: COM1", ": invalid baudrate: -1", ": invalid parity: " + kFF,
                   ": invalid databits: -1", ": invalid stopbits: -1"}},
        BuildCase{"a:b:9600,N,8,1",
                  0,
                  "a:b:9600,N,8,1",
                  0,
                  0,
                  0,
                  0,
                  {"a: invalid baudrate: -1", "a: invalid parity: " + kFF,
                   "a: invalid databits: -1", "a: invalid stopbits: -1"}}));

// With defaults a bad value is still reported, but the result stays 1 because the default takes
// its place.
TEST(BuildDCB, DefaultsFillWhatTheTextLacks) {
  ReportCapture capture;
  XPLDCB defaults;
  ASSERT_EQ(XPLBuildDCB("/dev/ttyS0:19200,E,7,1", &defaults, nullptr), 1);
  // Marks a field that the text cannot set, so finding 77 in the result proves it came from the
  // defaults.
  defaults.reserved3 = 77;

  XPLDCB dcb;
  EXPECT_EQ(XPLBuildDCB("/dev/ttyS2:9600,X,8,1", &dcb, &defaults), 1);
  EXPECT_STREQ(dcb.comstr, "/dev/ttyS2:9600,X,8,1");
  EXPECT_EQ(dcb.baudRate, 9600);
  EXPECT_EQ(dcb.parity, 'E');
  EXPECT_EQ(dcb.dataBits, 8);
  EXPECT_EQ(dcb.stopBits, 1);
  EXPECT_EQ(dcb.reserved3, 77);
  EXPECT_EQ(ReportCapture::Take(), Texts{"/dev/ttyS2: invalid parity: X"});

  // Even text without a colon keeps the record usable.
  EXPECT_EQ(XPLBuildDCB("COM1", &dcb, &defaults), 1);
  EXPECT_STREQ(dcb.comstr, "COM1");
  // The record still held 9600 and 8 from the previous build; 19200 and 7 show that the gaps are
  // filled from the defaults and not from old contents.
  EXPECT_EQ(dcb.baudRate, 19200);
  EXPECT_EQ(dcb.dataBits, 7);
  // One report for the comstr itself and one for each of the four values, even though the defaults
  // supply them all.
  EXPECT_EQ(ReportCapture::Take().size(), 5u);
}

// Source and destination are the same array here, and removing the two spaces shortens the text
// from 24 to 22 characters while it is being read. All four parameters differ from the first
// build, so stale values cannot pass.
TEST(BuildDCB, RebuildsFromItsOwnComstrField) {
  XPLDCB dcb;
  ASSERT_EQ(XPLBuildDCB("/dev/ttyS1:9600,N,8,1", &dcb, nullptr), 1);
  std::strcpy(dcb.comstr, "/dev/ttyS3 : 19200,E,7,2");
  EXPECT_EQ(XPLBuildDCB(dcb.comstr, &dcb, nullptr), 1);
  EXPECT_STREQ(dcb.comstr, "/dev/ttyS3:19200,E,7,2");
  EXPECT_EQ(dcb.baudRate, 19200);
  EXPECT_EQ(dcb.parity, 'E');
  EXPECT_EQ(dcb.dataBits, 7);
  EXPECT_EQ(dcb.stopBits, 2);
}

// The fill pattern must survive a null comstr: even the -1 normally stored in reserved1 is not
// written.
TEST(BuildDCB, NullArgumentsTouchNothing) {
  XPLDCB dcb;
  std::memset(&dcb, 0x5A, sizeof dcb);
  EXPECT_EQ(XPLBuildDCB(nullptr, &dcb, nullptr), 0);
  EXPECT_EQ(dcb.reserved1, 0x5A5A5A5A);
  EXPECT_EQ(XPLBuildDCB("/dev/ttyS1:9600,N,8,1", nullptr, nullptr), 0);
}

TEST(BuildDCB, ComstrLongerThanTheFieldIsRefused) {
  ReportCapture capture;
  const std::string params = ":9600,N,8,1";
  // The parameters take 11 characters, so 116 'x' bring the text to 127, which with the terminator
  // exactly fills the 128-byte field.
  const std::string fits = std::string(127 - params.size(), 'x') + params;
  XPLDCB dcb;
  // Whitespace does not count against the field.
  EXPECT_EQ(XPLBuildDCB((" " + fits + " \t ").c_str(), &dcb, nullptr), 1);
  EXPECT_EQ(dcb.comstr, fits);

  // Unlike a bad value, an oversized text is refused even when defaults are given. This copy also
  // has -1 in reserved1, so the check below holds in both passes.
  const XPLDCB defaults = dcb;
  const std::string tooLong = "x" + fits;
  // The cast gives both list elements the same type; a bare nullptr would stop the list's type
  // from being deduced.
  for (const XPLDCB* d : {static_cast<const XPLDCB*>(nullptr), &defaults}) {
    EXPECT_EQ(XPLBuildDCB(tooLong.c_str(), &dcb, d), 0);
    EXPECT_STREQ(dcb.comstr, "");
    EXPECT_EQ(dcb.reserved1, -1);  // the field after comstr is untouched
    EXPECT_EQ(ReportCapture::Take(), Texts{"invalid comstr: " + tooLong});
  }
}

TEST(SplitComstr, SplitsAtTheFirstColon) {
  struct Case {
    // A null name in a case stands for the first 127 characters of the text, which saves spelling
    // out the long run of 'd'.
    std::string text;
    bool found;
    const char* rest;
    const char* name;
  } cases[] = {
      {"/dev/ttyS1:9600,N,8,1", true, "9600,N,8,1", "/dev/ttyS1"},
      {"a:b:c", true, "b:c", "a"},
      {":9600", true, "9600", ""},
      {"COM1", false, nullptr, ""},
      {std::string(127, 'd') + ":x", true, "x", nullptr},
      {std::string(128, 'd') + ":x", false, nullptr, ""},  // name would not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char name[XPL_COMSTR_SIZE];
    // No zero byte is left in the buffer, so a terminator found later must have been written by
    // the call.
    std::memset(name, 'z', sizeof name);
    const char* rest = XPLSplitComstr(c.text.c_str(), name);
    ASSERT_EQ(rest != nullptr, c.found);
    if (c.found) {
      EXPECT_STREQ(rest, c.rest);
    }
    EXPECT_EQ(std::string(name), c.name ? std::string(c.name) : c.text.substr(0, 127));
  }
}

// The terminator replaces the colon at index 10, and the returned pointer refers to index 11 of
// the same array, so the parameters stay readable behind the name.
TEST(SplitComstr, SplitsInPlace) {
  char text[XPL_COMSTR_SIZE] = "/dev/ttyS1:9600,N,8,1";
  const char* rest = XPLSplitComstr(text, text);
  EXPECT_STREQ(text, "/dev/ttyS1");
  EXPECT_STREQ(rest, "9600,N,8,1");
}

TEST(MappingChecks, AcceptOnlyTheSupportedValues) {
  ReportCapture capture;
  for (const auto& s : quorvi::testing::kLineSpeeds) {
    EXPECT_EQ(XPLBaudToSpeed("p", s.baud), static_cast<int32_t>(s.speed)) << s.baud;
  }
  EXPECT_EQ(XPLBaudToSpeed("p", 135), -1);
  // -1 is the value a missing number arrives with, so it must be refused like any unknown rate.
  EXPECT_EQ(XPLBaudToSpeed("p", -1), -1);

  struct {
    int32_t letter;
    uint32_t cflag, iflag;
  } parities[] = {{'N', 0, IGNPAR},
                  {'n', 0, IGNPAR},
                  {'E', PARENB, INPCK},
                  {'e', PARENB, INPCK},
                  {'O', PARENB | PARODD, INPCK},
                  {'o', PARENB | PARODD, INPCK}};
  for (const auto& p : parities) {
    // Starting from 99 shows that both outputs are assigned, including those whose expected value
    // is 0.
    uint32_t c = 99, i = 99;
    EXPECT_EQ(XPLParityToFlags("p", p.letter, &c, &i), 1) << char(p.letter);
    EXPECT_EQ(c, p.cflag) << char(p.letter);
    EXPECT_EQ(i, p.iflag) << char(p.letter);
  }
  uint32_t c = 99, i = 99;
  // A refused letter still clears both outputs, so they do not keep what the caller had in them.
  EXPECT_EQ(XPLParityToFlags("p", 'S', &c, &i), -1);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(i, 0u);

  EXPECT_EQ(XPLDataBitsToFlags("p", 5), static_cast<int32_t>(CS5));  // 0, not a failure
  EXPECT_EQ(XPLDataBitsToFlags("p", 6), static_cast<int32_t>(CS6));
  EXPECT_EQ(XPLDataBitsToFlags("p", 7), static_cast<int32_t>(CS7));
  EXPECT_EQ(XPLDataBitsToFlags("p", 8), static_cast<int32_t>(CS8));
  EXPECT_EQ(XPLDataBitsToFlags("p", 4), -1);
  // Zero is a valid result here, so callers must compare with -1 to detect failure.
  EXPECT_EQ(XPLStopBitsToFlags("p", 1), 0);
  EXPECT_EQ(XPLStopBitsToFlags("p", 2), static_cast<int32_t>(CSTOPB));
  EXPECT_EQ(XPLStopBitsToFlags("p", 3), -1);

  // Five refused calls give five reports; the accepted ones must add none.
  EXPECT_EQ(ReportCapture::Take(),
            (Texts{"p: invalid baudrate: 135", "p: invalid baudrate: -1", "p: invalid parity: S",
                   "p: invalid databits: 4", "p: invalid stopbits: 3"}));
}

}  // namespace
