// Test helper: every line speed the serial layer supports, with its
// termios speed constant.
#ifndef QUORVI_ASSETS_LIB_SERIAL_LINE_SPEEDS_H_
#define QUORVI_ASSETS_LIB_SERIAL_LINE_SPEEDS_H_

#include <termios.h>

#include <cstdint>

namespace quorvi {
namespace testing {

struct LineSpeed {
  int32_t baud;
  speed_t speed;
};

inline const LineSpeed kLineSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_ASSETS_LIB_SERIAL_LINE_SPEEDS_H_
