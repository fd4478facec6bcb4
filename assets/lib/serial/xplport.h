// Serial port access: a process-wide table of 7 ports addressed by handles
// 1 to 7. A port is a Linux terminal opened non-blocking, locked with an
// exclusive flock and switched to raw mode; reads go through a receive ring
// that is topped up by non-blocking reads, so no call blocks in the kernel.
// Every byte that crosses the line and every modem-line read or change can
// be handed to a trace callback.
//
// Threads: calls on different handles may overlap, and so may opens, closes
// and trace-setting changes with each other and with them: a lock guards the
// table's slots and the global trace settings, held only while those are read
// or changed, never across a wait, a read or write of the device, a report or
// a trace callback. Calls on one handle must still not overlap (one thread at
// a time uses a port, its ring and its trace callback, and closes it only
// when no other call on it runs). The trace callback runs on the calling
// thread.
#ifndef QUORVI_ASSETS_LIB_SERIAL_XPLPORT_H_
#define QUORVI_ASSETS_LIB_SERIAL_XPLPORT_H_

#include <termios.h>

#include <cstdint>

#include "assets/lib/serial/comstr.h"
#include "assets/lib/serial/xplring.h"
#include "assets/lib/serial/xpltrace.h"

#define XPL_MAX_PORTS 7
#define XPL_VERSION 1225

// Port mode bits.
#define XPL_PORT_NO_TERMIOS 0x01  // no attributes applied or restored, no lock
#define XPL_PORT_NO_MODEM 0x02    // modem lines kept in lineState only

// Modem status word; the low byte is laid out like a 16550 modem status
// register.
#define XPL_MS_DCTS 0x01
#define XPL_MS_DDSR 0x02
#define XPL_MS_DRI 0x04
#define XPL_MS_DDCD 0x08
#define XPL_MS_CTS 0x10
#define XPL_MS_DSR 0x20
#define XPL_MS_RI 0x40
#define XPL_MS_DCD 0x80
#define XPL_MS_DTR 0x100
#define XPL_MS_RTS 0x200
#define XPL_MS_DDTR 0x400
#define XPL_MS_DRTS 0x800

// Line requests for XPLSetModemLines, applied as SET_DTR, CLR_DTR, SET_RTS,
// CLR_RTS, so a clear wins over a raise of the same line.
#define XPL_SET_DTR 1
#define XPL_SET_RTS 2
#define XPL_CLR_DTR 4
#define XPL_CLR_RTS 8

// One open port, owned by the port table.
struct XPLPort {
  int32_t slot;                      // index in the table, 0 to 6
  char devicePath[XPL_COMSTR_SIZE];  // text of the comstr before ':'
  int32_t fd;                        // -1 when not open
  XPLRing* ring;                     // receive ring, owned
  int32_t bufferSize;                // ring capacity and readBuffer size
  uint8_t* readBuffer;               // scratch for one device read, owned
  struct termios savedAttributes;    // restored at close
  int32_t lineState;                 // last modem lines, TIOCM_* bits
  int32_t mode;                      // XPL_PORT_* bits
  XPLTraceCallback traceCallback;    // or null
  void* traceUserData;
};

// Opens the port named by dcb with a receive ring of bufferSize bytes.
// reserved is ignored. The trace pair is used when both are non-null, else
// the global pair when complete. Returns the handle 1 to 7, or 0.
int32_t XPLOpen(const XPLDCB* dcb, int32_t bufferSize, int32_t reserved, void* traceUserData,
                XPLTraceCallback traceCallback);
int32_t XPLOpenNoTrace(const XPLDCB* dcb, int32_t bufferSize);
int32_t XPLOpenCompat(const XPLDCB* dcb, int32_t bufferSize);
// Restores the attributes, unlocks, closes and frees the slot. Always 1.
int32_t XPLClose(int32_t handle);

// All of the following return 0 when the handle names no port.
// 1 and the next byte, or 0 when none is there.
int32_t XPLGetChar(int32_t handle, uint8_t* byte);
// 1 and the n-th waiting byte (1 = next), left in place; else 0.
int32_t XPLPeekChar(int32_t handle, int32_t n, uint8_t* byte);
// Puts back the byte just taken; 1 when byte is that byte, else 0.
int32_t XPLUngetChar(int32_t handle, uint8_t byte);
// count when all came, else minus the number taken (0 when none).
int32_t XPLRead(int32_t handle, void* buffer, int32_t count);
// Waits for a byte: ⌊timeout / interval⌋ + 2 tries at most, between tries
// the interval or until input arrives. 1 and the byte, or 0 at time-out
// (at once for an interval of 0).
int32_t XPLGetCharPoll(int32_t handle, uint8_t* byte, uint32_t timeoutMs, uint32_t intervalMs);
// XPLGetCharPoll with a 10 ms interval.
int32_t XPLGetCharTimeout(int32_t handle, uint8_t* byte, uint32_t timeoutMs);
int32_t XPLGetCharTimeoutSec(int32_t handle, uint8_t* byte, uint32_t timeoutSec);

// 1 when the byte was accepted, else 0.
int32_t XPLPutChar(int32_t handle, uint8_t byte);
// One non-blocking write: length when all was accepted, minus the count
// when only part was, 0 when nothing was or on error.
int32_t XPLWrite(int32_t handle, const void* data, int32_t length);

// Bytes held in the receive ring; the device is not read.
int32_t XPLGetRxCount(int32_t handle);
// Empties the ring and discards the terminal's unread input; 1.
int32_t XPLFlushInput(int32_t handle);
// Sleeps delayMs (also for a bad handle), then XPLFlushInput.
int32_t XPLFlushInputDelayed(int32_t handle, uint32_t delayMs);

// Applies XPL_SET_* / XPL_CLR_* requests; 1, or 0 on failure.
int32_t XPLSetModemLines(int32_t handle, int32_t requests);
// 1 and the status word with change bits since the last read, or 0 (the
// word is then 0).
int32_t XPLGetModemStatus(int32_t handle, uint16_t* status);

// Replaces the global trace settings, copied into ports opened later. 1.
int32_t XPLSetTraceCallback(void* userData, XPLTraceCallback callback);

// Deprecated trace entry points: they warn and change nothing.
int32_t XPLSetTraceMode(int32_t handle, int32_t mode);
void XPLTraceText(int32_t handle, const char* text);

// 1225.
int32_t XPLGetVersion(void);

#endif  // QUORVI_ASSETS_LIB_SERIAL_XPLPORT_H_
