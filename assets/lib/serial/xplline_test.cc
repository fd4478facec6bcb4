/*
 * Checks the termios record and the modem status word against tables of expected values, without
 * opening a device. Parameter records come from comstr texts, and one is then spoiled by hand to
 * see which check reports first.
 */
#include "assets/lib/serial/xplline.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/serial/report_capture.h"
#include "assets/lib/serial/xplport.h"
#include "gtest/gtest.h"

namespace {

using quorvi::testing::ReportCapture;

XPLDCB Dcb(const char* comstr) {
  XPLDCB dcb;
  XPLBuildDCB(comstr, &dcb, nullptr);
  return dcb;
}

TEST(XPLBuildTermios, RawModeWithTheRequestedFraming) {
  struct Case {
    const char* comstr;
    speed_t speed;
    tcflag_t cflag, iflag;
  } cases[] = {
      {"/dev/x:9600,N,8,1", B9600, CS8 | CLOCAL | CREAD, IGNPAR},
      {"/dev/x:9600,e,7,2", B9600, PARENB | CS7 | CSTOPB | CLOCAL | CREAD, INPCK},
      {"/dev/x:134,O,5,1", B134, PARENB | PARODD | CS5 | CLOCAL | CREAD, INPCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comstr);
    XPLDCB dcb = Dcb(c.comstr);
    struct termios t;
    // A nonzero fill makes a field that the builder leaves unset show up in the zero checks below.
    std::memset(&t, 0x77, sizeof t);
    ASSERT_EQ(XPLBuildTermios("/dev/x", &dcb, &t), 1);
    // Linux keeps the speed bits inside c_cflag, so they are masked out here and checked through
    // cfgetispeed and cfgetospeed.
    EXPECT_EQ(t.c_cflag & ~CBAUD, c.cflag);
    EXPECT_EQ(t.c_iflag, c.iflag);
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    for (cc_t cc : t.c_cc) EXPECT_EQ(cc, 0);
  }
}

TEST(XPLBuildTermios, StopsAtTheFirstBadValue) {
  ReportCapture capture;
  XPLDCB dcb = Dcb("/dev/x:9600,N,8,1");
  // Parity and data bits are both bad, but parity is checked first, so a single report is
  // expected.
  dcb.parity = 'M';
  dcb.dataBits = 9;
  struct termios t;
  EXPECT_EQ(XPLBuildTermios("/dev/x", &dcb, &t), 0);
  EXPECT_EQ(ReportCapture::Take(), std::vector<std::string>{"/dev/x: invalid parity: M"});
}

TEST(XPLModemStatusWord, MapsLinesAndChanges) {
  struct Case {
    int32_t lines, previous;
    uint16_t word;
  } cases[] = {
      {0, 0, 0},
      {TIOCM_CAR, 0, XPL_MS_DCD | XPL_MS_DDCD},
      {TIOCM_CAR, TIOCM_CAR, XPL_MS_DCD},
      {0, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG, XPL_MS_DCTS | XPL_MS_DDSR | XPL_MS_DRI},
      {TIOCM_DTR | TIOCM_RTS, 0, XPL_MS_DTR | XPL_MS_RTS | XPL_MS_DDTR | XPL_MS_DRTS},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS,
       TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS, 0x3F0},
      {TIOCM_LE | TIOCM_ST, 0, 0},  // lines without a status bit
  };
  // The 0x3F0 case has all six lines up and unchanged: the level bits 0x10 to 0x200 add up to it,
  // with no change bit.
  for (const Case& c : cases) {
    EXPECT_EQ(XPLModemStatusWord(c.lines, c.previous), c.word)
        << std::hex << c.lines << " after " << c.previous;
  }
}

}  // namespace
