/*
 * Serves the status pages over HTTP with libmicrohttpd. start() resolves the address and starts
 * the daemon, whose threads call onRequest; that hands the path to get(), which takes a snapshot
 * of the model, formats it and returns a reply for send() to queue. The model is only pointed to,
 * so it must outlive the server. stop() ends the daemon and runs both before a new start and on
 * destruction.
 */
#include "tools/buzzerhost/status/statusServer.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "assets/lib/tesskit/xtime.h"
#include "tools/buzzerhost/status/statusFormats.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr char kText[] = "text/plain; charset=utf-8";

StatusServer::Reply reply(unsigned status, const char* type, std::string body) {
  StatusServer::Reply r;
  r.status = status;
  r.contentType = type;
  r.body = std::move(body);
  return r;
}

MHD_Result send(MHD_Connection* connection, const StatusServer::Reply& r, bool withAllow) {
  // The library has to copy the body, because it may still be sending after this function has
  // returned and the reply is gone.
  MHD_Response* response = MHD_create_response_from_buffer(
      r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  // MHD_NO makes the library close the connection.
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  if (withAllow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  const MHD_Result queued = MHD_queue_response(connection, r.status, response);
  // Drops only this function's reference; a queued response keeps its own until it has been sent.
  MHD_destroy_response(response);
  return queued;
}

// The library calls this several times per request: first with an empty request state, then for
// any body data, and at last with an upload size of 0, when the answer is due.
MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, size_t* pUploadSize, void** pRequestState) {
  const StatusServer* server = static_cast<const StatusServer*>(cls);
  // HEAD takes the same way as GET; the library sends the headers and leaves out the body.
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    // Answered at once; the library closes the connection instead of
    // reading a body.
    return send(connection,
                reply(MHD_HTTP_METHOD_NOT_ALLOWED, kText, "only GET and HEAD are served\n"), true);
  }
  // The first call only announces the request: answering once the head
  // is complete (and any body is skipped) keeps the connection alive.
  static int announced;
  // The static's address serves only as a non-null mark. Its value is not read, so requests on
  // different threads can share it.
  if (*pRequestState == nullptr) {
    *pRequestState = &announced;
    return MHD_YES;
  }
  if (*pUploadSize != 0) {
    *pUploadSize = 0;  // a body on a GET is read and ignored
    return MHD_YES;
  }
  return send(connection, server->get(url != nullptr ? url : ""), false);
}

}  // namespace

StatusServer::StatusServer(const StatusModel* pModel, const StatusServerLimits& limits)
    : model_(pModel), limits_(limits) {}

StatusServer::~StatusServer() { stop(); }

StatusServer::Reply StatusServer::get(const std::string& path) const {
  // One page at a time: the pages convert times to local time, whose zone
  // set-up (tzset) is not safe from several threads at once.
  std::lock_guard<std::mutex> lock(pageMu_);
  if (path == "/status.xsl") return reply(200, "text/xsl; charset=utf-8", statusStylesheetText());
  if (path == "/api/devices") {
    return reply(200, "application/json", devicesJson(model_->snapshot()));
  }
  if (path == "/metrics") {
    return reply(200, "text/plain; version=0.0.4; charset=utf-8", metricsText(model_->snapshot()));
  }
  // "/" is made from the same XML that "/status.xml" returns, so the two pages differ only in
  // form.
  if (path == "/status.xml" || path == "/") {
    std::string xml;
    if (!statusXml(model_->snapshot(), &xml)) {
      return reply(500, kText, "the status report could not be written\n");
    }
    if (path == "/status.xml") return reply(200, "application/xml; charset=utf-8", xml);
    std::string html;
    if (!renderer_.render(xml, &html)) {
      return reply(500, kText, "the status page could not be rendered\n");
    }
    return reply(200, kHtml, html);
  }
  // Paths are compared exactly, so even a trailing slash, as in "/metrics/", ends up here.
  return reply(404, kText, "not found: " + path + "\n");
}

bool StatusServer::start(const std::string& address, uint16_t port, std::string* pError) {
  // Makes a repeated start a restart: the old daemon has released its port before the new one
  // binds.
  stop();
  if (!renderer_.ok()) {
    *pError = "the status stylesheet does not compile";
    return false;
  }
  // The zone is set up here, before the server's threads, so that no
  // conversion on them sets it up concurrently with the polling threads.
  struct tm now;
  TimeToLocal(std::time(nullptr), &now);
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are accepted; the first result is the one listened on.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (gai != 0 || found == nullptr) {
    *pError = "cannot resolve " + address + ": " + gai_strerror(gai);
    return false;
  }
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;
  // The flag has to match the family of the socket address passed below.
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  // Cleared so that a value left over from an earlier call is not reported as the reason.
  errno = 0;
  // The daemon's threads get this object as their argument, so it must not go away before stop().
  // The casts matter because the options are variadic and the library reads them back as unsigned
  // int.
  daemon_ = MHD_start_daemon(
      flags, port, nullptr, nullptr, &onRequest, this, MHD_OPTION_SOCK_ADDR, found->ai_addr,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnections),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.idleTimeoutSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned>(limits_.threads), MHD_OPTION_END);
  // Saved at once, since freeaddrinfo may change errno; the address itself is needed until the
  // daemon has started.
  const int why = errno;
  freeaddrinfo(found);
  if (daemon_ == nullptr) {
    *pError = "cannot listen on " + address + " port " + std::to_string(port) +
              (why != 0 ? std::string(": ") + std::strerror(why) : std::string());
    return false;
  }
  // With port 0 the system picks a free port; the daemon is asked so that port_ holds the real
  // one.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : port;
  return true;
}

uint32_t StatusServer::connections() const {
  if (daemon_ == nullptr) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
  return info != nullptr ? info->num_connections : 0;
}

void StatusServer::stop() {
  if (daemon_ == nullptr) return;
  // Returns once the daemon's threads have ended, so no request is using this object afterwards.
  // The null pointer then turns a second stop() into a no-op.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  port_ = 0;
}

}  // namespace buzzerhost
}  // namespace quorvi
