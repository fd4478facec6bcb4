// Line settings of a serial port: the raw-mode termios record for a port
// parameter record, and the mapping of the kernel's modem lines (TIOCM_*)
// to the layer's modem status word (XPL_MS_*).
#ifndef QUORVI_ASSETS_LIB_SERIAL_XPLLINE_H_
#define QUORVI_ASSETS_LIB_SERIAL_XPLLINE_H_

#include <termios.h>

#include <cstdint>

#include "assets/lib/serial/comstr.h"

// Builds raw mode for dcb's speed and framing into t: the framing, CLOCAL
// and CREAD in c_cflag, IGNPAR or INPCK in c_iflag, everything else 0
// (VMIN and VTIME too). Returns 1, or 0 after the first failing check has
// reported the bad value with name.
int32_t XPLBuildTermios(const char* name, const XPLDCB* dcb, struct termios* t);

// The status word for lines, with a change bit for each line that differs
// from previous (pass lines itself for none).
uint16_t XPLModemStatusWord(int32_t lines, int32_t previous);

#endif  // QUORVI_ASSETS_LIB_SERIAL_XPLLINE_H_
