/*
 * Turns a port text into a parameter record and maps single line parameters to termios flags.
 * XPLBuildDCB strips whitespace, fills the record from the defaults or neutral values, splits off
 * the device name, scans the parameters and then passes each through its mapping function, used
 * there purely as a check. A field is overwritten only when its check succeeds. No state is kept
 * between calls.
 */
#include "assets/lib/serial/comstr.h"

#include <termios.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "assets/lib/tesskit/xdebug.h"

static_assert(sizeof(tcflag_t) == sizeof(uint32_t), "termios flag words are 32 bits");

namespace {

const char* NameOrEmpty(const char* name) { return name ? name : ""; }

// A fixed set, so the result does not depend on the locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the decimal number at *p as scanf's %d and %ld do (leading blanks,
// optional sign, digits), saturating at the 32-bit range so that no
// out-of-range text wraps into a valid value. False when there is no digit.
bool ScanInt(const char** p, int32_t* out) {
  const char* s = *p;
  while (IsSpace(*s)) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  if (*s < '0' || *s > '9') return false;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Once v exceeds the range, further digits are consumed but not added, so v cannot overflow 64
    // bits. For "99999999999" v stops at 9999999999 and is clamped to 2147483647 below.
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int32_t>(v);
  *p = s;
  return true;
}

bool ScanComma(const char** p) {
  if (**p != ',') return false;
  ++*p;
  return true;
}

// The line parameters "%ld,%c,%d,%d": scanning stops at the first mismatch,
// leaving the remaining values as they were.
void ScanParams(const char* p, int32_t* baud, int32_t* parity, int32_t* dataBits,
                int32_t* stopBits) {
  if (!ScanInt(&p, baud) || !ScanComma(&p)) return;
  // Without this, taking the parity character would step past the terminator.
  if (*p == '\0') return;
  *parity = static_cast<unsigned char>(*p++);
  // "9600,N,8" sets the data bits but fails at the second comma, leaving the stop bits untouched.
  if (!ScanComma(&p) || !ScanInt(&p, dataBits) || !ScanComma(&p)) return;
  ScanInt(&p, stopBits);
}

}  // namespace

int32_t XPLBaudToSpeed(const char* name, int32_t baud) {
  static const struct {
    int32_t baud;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
      {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  for (const auto& s : kSpeeds) {
    if (s.baud == baud) return static_cast<int32_t>(s.speed);
  }
  XDbgError("%s: invalid baudrate: %ld", NameOrEmpty(name), static_cast<long>(baud));
  return -1;
}

int32_t XPLParityToFlags(const char* name, int32_t letter, uint32_t* cflag, uint32_t* iflag) {
  uint32_t c = 0;
  uint32_t i = 0;
  // Cleared before the letter is checked, so a rejected letter leaves zeros and not old flags.
  if (cflag) *cflag = 0;
  if (iflag) *iflag = 0;
  switch (letter) {
    case 'N':
    case 'n':
      i = IGNPAR;
      break;
    case 'E':
    case 'e':
      c = PARENB;
      i = INPCK;
      break;
    case 'O':
    case 'o':
      // PARENB alone means even parity; PARODD switches it to odd.
      c = PARENB | PARODD;
      i = INPCK;
      break;
    default:
      XDbgError("%s: invalid parity: %c", NameOrEmpty(name), letter);
      return -1;
  }
  if (cflag) *cflag = c;
  if (iflag) *iflag = i;
  return 1;
}

int32_t XPLDataBitsToFlags(const char* name, int32_t bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      XDbgError("%s: invalid databits: %d", NameOrEmpty(name), bits);
      return -1;
  }
}

int32_t XPLStopBitsToFlags(const char* name, int32_t bits) {
  // 0 is a valid result here, so callers must compare with -1 to detect failure.
  if (bits == 1) return 0;
  if (bits == 2) return CSTOPB;
  XDbgError("%s: invalid stopbits: %d", NameOrEmpty(name), bits);
  return -1;
}

const char* XPLSplitComstr(const char* text, char* name) {
  // Nothing is written before the text is read: name may be text itself.
  const char* colon = text ? std::strchr(text, ':') : nullptr;
  size_t len = colon ? static_cast<size_t>(colon - text) : 0;
  // A name of 127 characters still fits with its terminator; 128 is refused.
  if (!colon || len >= XPL_COMSTR_SIZE) {
    if (name) name[0] = '\0';
    return nullptr;
  }
  if (name) {
    // memmove, because name and text may be the same buffer. The terminator then lands on the
    // colon, and the parameters behind it stay intact.
    std::memmove(name, text, len);
    name[len] = '\0';
  }
  return colon + 1;
}

int32_t XPLBuildDCB(const char* comstr, XPLDCB* dcb, const XPLDCB* defaults) {
  if (!comstr || !dcb) return 0;
  // Taken before the record is filled: comstr may be the record's own field.
  std::string text;
  // Whitespace is dropped everywhere, even inside the name: "/dev/ttyS1: 9600, N,8,1" becomes
  // "/dev/ttyS1:9600,N,8,1".
  for (const char* p = comstr; *p; ++p) {
    if (!IsSpace(*p)) text.push_back(*p);
  }

  if (defaults) {
    // memmove allows defaults and dcb to be the same record.
    std::memmove(dcb, defaults, sizeof *dcb);
  } else {
    std::memset(dcb, 0, sizeof *dcb);
    dcb->reserved1 = -1;
    for (int32_t& r : dcb->reserved2) r = -1;
  }

  if (text.size() >= sizeof dcb->comstr) {
    // Cutting it would name another device or other parameters.
    dcb->comstr[0] = '\0';
    XDbgError("invalid comstr: %s", text.c_str());
    return 0;
  }
  std::memcpy(dcb->comstr, text.c_str(), text.size() + 1);

  char name[XPL_COMSTR_SIZE];
  const char* params = XPLSplitComstr(dcb->comstr, name);
  // Each start value is one its check rejects, so a parameter the scan never reaches counts as
  // invalid. "/dev/ttyS1:9600,N" leaves both bit counts at -1.
  int32_t baud = -1;
  int32_t parity = 0xFF;
  int32_t dataBits = -1;
  int32_t stopBits = -1;
  if (params) {
    ScanParams(params, &baud, &parity, &dataBits, &stopBits);
  } else {
    XDbgError("invalid comstr: %s", dcb->comstr);
  }

  bool ok = params != nullptr;
  // All four checks run even after a failure, so every bad parameter gets its own report and every
  // good one is stored.
  if (XPLBaudToSpeed(name, baud) != -1) {
    dcb->baudRate = baud;
  } else {
    ok = false;
  }
  if (XPLParityToFlags(name, parity, nullptr, nullptr) != -1) {
    dcb->parity = parity;
  } else {
    ok = false;
  }
  if (XPLDataBitsToFlags(name, dataBits) != -1) {
    dcb->dataBits = dataBits;
  } else {
    ok = false;
  }
  if (XPLStopBitsToFlags(name, stopBits) != -1) {
    dcb->stopBits = stopBits;
  } else {
    ok = false;
  }
  // With defaults the result is 1 even if parameters were rejected, since those fields keep the
  // default values. A null argument or an overlong text has already returned 0.
  return ok || defaults ? 1 : 0;
}
