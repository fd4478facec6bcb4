// The serial-line trace callback and its events: what a port hands to the
// function that watches its traffic. Kept apart from the port table so that
// the host contract can name the callback without the terminal interface.
#ifndef QUORVI_ASSETS_LIB_SERIAL_XPLTRACE_H_
#define QUORVI_ASSETS_LIB_SERIAL_XPLTRACE_H_

#include <cstdint>

// Trace events.
#define XPL_TRACE_RECEIVED 1    // bytes just read from the device
#define XPL_TRACE_SENT 2        // bytes the device just accepted
#define XPL_TRACE_STATE_READ 3  // 2 bytes: status word read, low byte first
#define XPL_TRACE_STATE_SET 4   // 2 bytes: status word of the lines just set

// Trace function: (user data, event, port slot 0 to 6, data, length).
typedef void (*XPLTraceCallback)(void* userData, int32_t event, int32_t port, const uint8_t* data,
                                 int32_t length);

#endif  // QUORVI_ASSETS_LIB_SERIAL_XPLTRACE_H_
