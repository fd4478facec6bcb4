#include "tools/buzzerhost/hostPages.h"

#include "tools/buzzerhost/status/listenAddress.h"
#ifdef QUORVI_BUZZERHOST_HTTP
#include "tools/buzzerhost/status/controlSetup.h"
#include "tools/buzzerhost/status/statusServer.h"
#endif

namespace quorvi {
namespace buzzerhost {

#ifndef QUORVI_BUZZERHOST_HTTP
// Without the server its type stays incomplete; nothing is ever made.
class StatusServer {};
#endif

HostPages::HostPages() = default;

HostPages::~HostPages() { stop(); }

bool HostPages::start(const HostOptions& options, StatusModel* pModel, DeviceControl* pControl,
                      EventPrinter* pPrinter, std::string* pError) {
#ifdef QUORVI_BUZZERHOST_HTTP
  std::string address;
  uint16_t port = 0;
  if (!parseListenAddress(options.http, &address, &port)) {
    *pError = "bad --http address '" + options.http + "'";
    return false;
  }
  server_ =
      makeStatusServer(options.controlTokenFile, options.alertRules, pModel, pControl, pError);
  if (!server_) return false;
  if (!server_->start(address, port, pError)) {
    *pError = "cannot serve the status pages: " + *pError;
    server_.reset();
    return false;
  }
  pPrinter->print(EventLine("http").text("address", address).number("port", server_->port()));
  return true;
#else
  (void)options;
  (void)pModel;
  (void)pControl;
  (void)pPrinter;
  *pError = "this buzzerhost was built without the status pages";
  return false;
#endif
}

void HostPages::stop() { server_.reset(); }

}  // namespace buzzerhost
}  // namespace quorvi
