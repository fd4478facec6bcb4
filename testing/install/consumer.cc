// Another firmware component, built only against the installed headers,
// libraries, pkg-config files and CMake package: it uses the host contract,
// the status type, the document model, the serial port parameters and the
// logging bridge, and prints what they gave.
#include <cstdio>
#include <string>

#include "app/common/document/document.h"
#include "app/common/logging.h"
#include "app/common/status.h"
#include "app/device/device.h"
#include "assets/lib/serial/comstr.h"

int main() {
  quorvi::routeDebugReports();

  quorvi::BSONBuilder builder;
  builder.appendString("name", "consumer");
  builder.appendInt32("state", quorvi::kConnected);
  const std::string json = builder.toObject(false).toJSON();

  XPLDCB dcb;
  if (XPLBuildDCB("/dev/ttyS1:9600,E,7,2", &dcb, nullptr) != 1) {
    std::fprintf(stderr, "consumer: XPLBuildDCB refused the comstr\n");
    return 1;
  }
  const quorvi::Status failed = quorvi::Status::Failed("consumer", "checked");
  std::printf("%s %d%c%d%d %s\n", json.c_str(), static_cast<int>(dcb.baudRate),
              static_cast<char>(dcb.parity), static_cast<int>(dcb.dataBits),
              static_cast<int>(dcb.stopBits), failed.toString().c_str());
  return 0;
}
