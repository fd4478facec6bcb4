// The host's read-only web server (libmicrohttpd) for the status model:
//   /             the status page, rendered on the host (HTML)
//   /status.xml   the XML status report, referring to /status.xsl
//   /status.xsl   the stylesheet that renders it
//   /api/devices  the same facts as JSON
//   /metrics      Prometheus text exposition
// GET and HEAD only (405 otherwise), 404 for other paths. A request line or
// header beyond the connection's memory is refused by the library (431 or
// 414); connections are bounded in number and closed when idle. Requests
// are served on the server's own threads, so polling goes on meanwhile.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/buzzerhost/status/statusModel.h"
#include "tools/buzzerhost/status/statusPage.h"

struct MHD_Daemon;

namespace quorvi {
namespace buzzerhost {

struct StatusServerLimits {
  uint32_t maxConnections = 64;      // further connections are closed at once
  uint32_t idleTimeoutSeconds = 10;  // a connection silent this long is closed
  size_t connectionMemory = 8192;    // per connection, for the request head
  uint32_t threads = 2;              // threads that serve the connections
};

class StatusServer {
 public:
  explicit StatusServer(const StatusModel* pModel,
                        const StatusServerLimits& limits = StatusServerLimits());
  ~StatusServer();  // stops the server
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Listens on address (a numeric IPv4 or IPv6 address or a host name) and
  // port (0: any free port). False with the reason when it cannot.
  bool start(const std::string& address, uint16_t port, std::string* pError);
  void stop();
  // The port listened on, 0 when not running.
  uint16_t port() const { return port_; }
  // Connections open now.
  uint32_t connections() const;

  // One response: status code, content type and body, as the server sends
  // it for a GET of path.
  struct Reply {
    unsigned status = 200;
    std::string contentType;
    std::string body;
  };
  Reply get(const std::string& path) const;

 private:
  const StatusModel* model_;
  StatusServerLimits limits_;
  mutable std::mutex pageMu_;
  StatusPageRenderer renderer_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_
