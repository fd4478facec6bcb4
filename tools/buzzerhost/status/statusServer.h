// The host's web server (libmicrohttpd) for the status model:
//   GET /             the status page, rendered on the host (HTML)
//   GET /status.xml   the XML status report, referring to /status.xsl
//   GET /status.xsl   the stylesheet that renders it
//   GET /api/devices  the same facts as JSON
//   GET /metrics      Prometheus text exposition
// and, only with a control token, with "Authorization: Bearer TOKEN":
//   POST /api/devices/NAME/outputs  {"relais":1,"alarm":0}: switches outputs,
//                                   answers the new report (controlRoutes.h)
//   POST /api/alertmanager          an Alertmanager webhook (alertReceiver.h)
// HEAD as GET; 405 for other methods, 404 for other paths. Control requests:
// 403 when control is off, 401 without or with a wrong token, 415 unless the
// body is application/json, 411 without a Content-Length, 413 for a body
// over its limit (all of these before the body is read), 400 with the
// reason for a malformed one.
//
// Bad clients are bounded: a request line over 8 KiB is answered 414, a
// header line over 8 KiB (or all of them over 32 KiB) 431; a body on a GET
// route 413; each of these closes the connection. A request (head and body)
// not in within the request time-out is cut off, however steadily it
// trickles; an idle connection is closed after the idle time-out.
// Connections beyond the limit are closed at once, unanswered, instead of
// waiting in the kernel's queue. Requests are served on the server's own
// threads, in parallel, each rendering from its own snapshot of the model,
// so polling goes on meanwhile.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/buzzerhost/status/requestDeadlines.h"
#include "tools/buzzerhost/status/statusModel.h"
#include "tools/buzzerhost/status/statusPage.h"
#include "tools/buzzerhost/status/statusReply.h"

struct MHD_Daemon;

namespace quorvi {
namespace buzzerhost {

class AlertReceiver;
class DeviceControl;

struct StatusServerLimits {
  uint32_t maxConnections = 64;        // further connections are closed at once
  uint32_t idleTimeoutSeconds = 10;    // a connection silent this long is closed
  uint32_t requestTimeoutSeconds = 5;  // a request not in after this long is cut off
  size_t lineLimit = 8192;             // request line (else 414), each header line (else 431)
  size_t headLimit = 32768;            // all header lines together (else 431)
  size_t controlBodyLimit = 4096;      // body of an outputs request (else 413)
  size_t alertBodyLimit = 262144;      // body of a webhook call (else 413)
  uint32_t threads = 4;                // threads that serve the connections
};

// What control requests need; all empty: control is off (403).
struct StatusControl {
  std::string token;                      // the bearer token; empty: control off
  DeviceControl* devices = nullptr;       // the host's devices
  std::shared_ptr<AlertReceiver> alerts;  // null: no alert rules (webhook 403)
};

class StatusServer {
 public:
  using Reply = StatusReply;

  explicit StatusServer(const StatusModel* pModel,
                        const StatusServerLimits& limits = StatusServerLimits(),
                        const StatusControl& control = StatusControl());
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
  // Connections cut off so far for not sending their request in time.
  uint64_t requestsTimedOut() const { return deadlines_.shutDown(); }

  // The answer to a GET of path.
  Reply get(const std::string& path) const;

  // Whether path is a control route (POST only).
  static bool isControlPath(const std::string& path);
  // The refusal of a control request from its head (method POST, path a
  // control route): control off, token, content type, announced length.
  // False when the request may go on; its body may then be up to
  // *pBodyLimit bytes.
  bool refuseControl(const std::string& path, const char* authorization, const char* contentType,
                     const char* contentLength, Reply* pRefusal, size_t* pBodyLimit) const;
  // The answer to an admitted control request with its body; who names the
  // client ("127.0.0.1:53412") for the records.
  Reply post(const std::string& path, const std::string& body, const std::string& who) const;

  // Used by the server's callbacks.
  const StatusServerLimits& limits() const { return limits_; }
  RequestDeadlines& deadlines() { return deadlines_; }

 private:
  const StatusModel* model_;
  StatusServerLimits limits_;
  StatusControl control_;
  StatusPageRenderer renderer_;
  RequestDeadlines deadlines_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSSERVER_H_
