// Serial port parameters: the comstr text ("/dev/ttyS1:9600,N,8,1") parsed
// into the port parameter record XPLDCB, and the checks that map each line
// parameter to its termios flags. Problems are reported at level Error
// through the debug-report library.
#ifndef QUORVI_ASSETS_LIB_SERIAL_COMSTR_H_
#define QUORVI_ASSETS_LIB_SERIAL_COMSTR_H_

#include <cstdint>

// Size of the comstr field, terminator included; also the minimum size of a
// device name buffer passed to XPLSplitComstr.
#define XPL_COMSTR_SIZE 128

// Port parameter record. The caller owns it; XPLOpen only reads it.
struct XPLDCB {
  char comstr[XPL_COMSTR_SIZE];  // whitespace removed, NUL-terminated
  int32_t reserved1;             // not read; -1 when built without defaults
  int32_t baudRate;              // bits per second
  int32_t parity;                // 'N', 'E', 'O' (either case) as unsigned char code
  int32_t dataBits;              // 5 to 8
  int32_t stopBits;              // 1 or 2
  int32_t reserved2[5];          // not read; -1 each when built without defaults
  int32_t reserved3;             // not read; 0 when built without defaults
};

// Fills dcb from comstr, which may be dcb's own comstr field. defaults, when
// not null, supplies every value the text does not give validly. Returns 1
// when the record is usable, else 0.
// A comstr longer than 127 characters (after whitespace removal) is refused
// with result 0 and leaves the record's comstr empty.
int32_t XPLBuildDCB(const char* comstr, XPLDCB* dcb, const XPLDCB* defaults);

// The mapping checks. name is used only in the error message.
// Termios speed constant for a baud rate, or -1.
int32_t XPLBaudToSpeed(const char* name, int32_t baud);
// 1 with the parity's c_cflag and c_iflag bits (both set to 0 first), or -1.
int32_t XPLParityToFlags(const char* name, int32_t letter, uint32_t* cflag, uint32_t* iflag);
// CS5 to CS8 for 5 to 8 data bits, or -1.
int32_t XPLDataBitsToFlags(const char* name, int32_t bits);
// 0 for one stop bit, CSTOPB for two, or -1.
int32_t XPLStopBitsToFlags(const char* name, int32_t bits);

// Splits text at its first ':'. Returns the position just after it, with
// the text before it copied into name (XPL_COMSTR_SIZE bytes at least).
// Returns null with name empty when there is no ':' or when the name part
// does not fit name. name may be text itself (split in place).
const char* XPLSplitComstr(const char* text, char* name);

#endif  // QUORVI_ASSETS_LIB_SERIAL_COMSTR_H_
