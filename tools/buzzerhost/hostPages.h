// The host's status pages (--http): the status server on the status model,
// with the host's DeviceControl for its control routes. Built without
// libmicrohttpd, start() refuses.
#ifndef QUORVI_TOOLS_BUZZERHOST_HOSTPAGES_H_
#define QUORVI_TOOLS_BUZZERHOST_HOSTPAGES_H_

#include <memory>
#include <string>

#include "tools/buzzerhost/eventWriter.h"
#include "tools/buzzerhost/hostOptions.h"
#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusModel.h"

namespace quorvi {
namespace buzzerhost {

class StatusServer;

class HostPages {
 public:
  HostPages();
  ~HostPages();  // stops the server
  HostPages(const HostPages&) = delete;
  HostPages& operator=(const HostPages&) = delete;

  // Listens where --http says and prints the "http" line; false with the
  // reason when it cannot.
  bool start(const HostOptions& options, StatusModel* pModel, DeviceControl* pControl,
             EventPrinter* pPrinter, std::string* pError);
  // Stops serving; requests in progress are finished first.
  void stop();

 private:
  std::unique_ptr<StatusServer> server_;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_HOSTPAGES_H_
