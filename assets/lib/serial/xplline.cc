/*
 * Translates between the layer's port parameters and the kernel's terminal interface: checked
 * speed and framing values become a termios record, and TIOCM_* bits become a status word. No
 * device is touched here, so callers make the system calls themselves.
 */
#include "assets/lib/serial/xplline.h"

#include <sys/ioctl.h>

#include <cstring>

#include "assets/lib/serial/xplport.h"

int32_t XPLBuildTermios(const char* name, const XPLDCB* dcb, struct termios* t) {
  int32_t speed = XPLBaudToSpeed(name, dcb->baudRate);
  if (speed == -1) return 0;
  uint32_t parityC = 0;
  uint32_t parityI = 0;
  if (XPLParityToFlags(name, dcb->parity, &parityC, &parityI) == -1) return 0;
  int32_t size = XPLDataBitsToFlags(name, dcb->dataBits);
  if (size == -1) return 0;
  int32_t stop = XPLStopBitsToFlags(name, dcb->stopBits);
  if (stop == -1) return 0;

  // Reached after the last check has passed, so a failed call leaves t as it was.
  std::memset(t, 0, sizeof *t);
  t->c_cflag = static_cast<tcflag_t>(size) | parityC | static_cast<tcflag_t>(stop) | CLOCAL | CREAD;
  t->c_iflag = parityI;
  cfsetispeed(t, static_cast<speed_t>(speed));
  cfsetospeed(t, static_cast<speed_t>(speed));
  return 1;
}

uint16_t XPLModemStatusWord(int32_t lines, int32_t previous) {
  static const struct {
    int32_t line;
    uint16_t on;
    uint16_t changed;
  } kLines[] = {
      {TIOCM_CTS, XPL_MS_CTS, XPL_MS_DCTS}, {TIOCM_DSR, XPL_MS_DSR, XPL_MS_DDSR},
      {TIOCM_RNG, XPL_MS_RI, XPL_MS_DRI},   {TIOCM_CAR, XPL_MS_DCD, XPL_MS_DDCD},
      {TIOCM_DTR, XPL_MS_DTR, XPL_MS_DDTR}, {TIOCM_RTS, XPL_MS_RTS, XPL_MS_DRTS},
  };
  uint16_t word = 0;
  for (const auto& l : kLines) {
    if (lines & l.line) word |= l.on;
    if ((lines ^ previous) & l.line) word |= l.changed;
  }
  return word;
}
