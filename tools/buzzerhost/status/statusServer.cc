/*
 * Answers the host's status and control requests over HTTP with libmicrohttpd, whose threads call
 * the free functions below. A request passes through onUri, then onRequest: once when its head is
 * in, again for pieces of a body, and a last time without data, when get() or post() supplies the
 * answer. A RequestState carries what must last between these calls, and onCompleted deletes it.
 * onHead turns bad requests away before their body is read, and post() relies on refuseControl
 * having accepted the request. The deadlines object follows the connections and must be running
 * for as long as the daemon does.
 */
#include "tools/buzzerhost/status/statusServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/buzzerhost/status/alertReceiver.h"
#include "tools/buzzerhost/status/controlRoutes.h"
#include "tools/buzzerhost/status/controlToken.h"
#include "tools/buzzerhost/status/deviceControl.h"
#include "tools/buzzerhost/status/statusFormats.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
// Compared as a whole path in isControlPath, refuseControl and post, which must agree on what the
// alert route is.
constexpr char kAlertPath[] = "/api/alertmanager";

// Takes the body by value and moves it on, so a freshly formatted text passes through without a
// copy.
StatusReply reply(unsigned status, const char* type, std::string body) {
  StatusReply r;
  r.status = status;
  r.contentType = type;
  r.body = std::move(body);
  return r;
}

// What the server keeps of one request between the calls for it.
struct RequestState {
  // Taken in onUri, since the url that onRequest gets is already decoded and has lost its query.
  size_t uriLength = 0;  // of the request target as sent
  // Tells the first onRequest call, which brings only the head, from the later ones.
  bool headSeen = false;
  bool get = false;  // GET or HEAD, answered once the head is through
  // Set by refuseControl once it accepts a request. It stays 0 for GET and HEAD, so that any body
  // data there ends the connection.
  size_t bodyLimit = 0;
  std::string body;
};

// Queues the answer with its headers. MHD_NO, returned when no response could be made or queued,
// makes the library close the connection.
MHD_Result send(MHD_Connection* connection, const StatusReply& r, bool close) {
  // The library sends the body after this function has returned and r may be gone, so it needs a
  // copy of its own.
  MHD_Response* response = MHD_create_response_from_buffer(
      r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  for (const auto& h : r.headers) {
    MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
  }
  // The rest of the request is not read: the connection cannot go on.
  if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(connection, r.status, response);
  // Gives up only this function's reference; a queued response is kept by the library until it has
  // been sent.
  MHD_destroy_response(response);
  return queued;
}

// The sizes of the header lines ("Name: value"), for the limits.
struct HeadSizes {
  size_t longest = 0;
  size_t total = 0;
};

// Called by the library for each header. The first 2 stands for ": ", the second for the line end,
// which counts towards the total only: "Host: a" is 4 + 2 + 1 = 7 for the longest line and 9 for
// the total.
MHD_Result countHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  HeadSizes* sizes = static_cast<HeadSizes*>(cls);
  const size_t line = std::strlen(key) + 2 + (value != nullptr ? std::strlen(value) : 0);
  sizes->longest = std::max(sizes->longest, line);
  sizes->total += line + 2;
  return MHD_YES;
}

const char* header(MHD_Connection* connection, const char* name) {
  // Null when the header is missing. The text belongs to the library and lasts no longer than the
  // request.
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

// Whether the head announces a body: a length other than 0, or chunks.
bool announcesBody(MHD_Connection* connection) {
  const char* length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
  // The length is compared as text: "0" and "000" consist of zeros alone and announce nothing,
  // while "10" starts with another digit and does.
  if (length != nullptr && std::strspn(length, "0") != std::strlen(length)) return true;
  return header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

// "127.0.0.1:53412", "[::1]:53412".
std::string clientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "unknown client";
  // INET6_ADDRSTRLEN is the larger of the two address lengths, so the buffer serves both families.
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (addr->sa_family == AF_INET6) {
    const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    // The brackets keep the colons of the address apart from the one before the port.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "unknown client";
}

// Runs before the first onRequest call for the request; what it returns is what onRequest finds in
// *pRequestState.
void* onUri(void*, const char* uri, MHD_Connection*) {
  RequestState* state = new RequestState;
  state->uriLength = uri != nullptr ? std::strlen(uri) : 0;
  return state;
}

// Runs when a request is over, whether it was answered or broken off, so this is the one place
// where the state is freed.
void onCompleted(void* cls, MHD_Connection* connection, void** pRequestState,
                 MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*pRequestState);
  *pRequestState = nullptr;
  static_cast<StatusServer*>(cls)->deadlines().answered(connection);
}

void onConnection(void* cls, MHD_Connection* connection, void**,
                  MHD_ConnectionNotificationCode code) {
  StatusServer* server = static_cast<StatusServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // -1 stands for a socket the library could not name.
    server->deadlines().opened(connection, info != nullptr ? info->connect_fd : -1);
  } else {
    server->deadlines().closed(connection);
  }
}

// Connections beyond the limit are closed as soon as they are accepted.
MHD_Result onAccept(void* cls, const sockaddr*, socklen_t) {
  StatusServer* server = static_cast<StatusServer*>(cls);
  // open() counts the connections reported by onConnection. With the maximum already open, the
  // next one is refused.
  return server->deadlines().open() < server->limits().maxConnections ? MHD_YES : MHD_NO;
}

// Method names are case-sensitive in HTTP, hence the exact comparison.
bool isMethod(const char* method, const char* name) { return std::strcmp(method, name) == 0; }

// The first call for a request: its head is in. Refusals close the
// connection, since the rest of the request is left unread.
MHD_Result onHead(StatusServer* server, MHD_Connection* connection, const std::string& path,
                  const char* method, const char* version, RequestState* state) {
  const StatusServerLimits& limits = server->limits();
  // The request line without its line end: "GET / HTTP/1.1" makes 3 + 1 + 1 + 1 + 8 = 14. A line
  // exactly as long as the limit passes.
  const size_t line = std::strlen(method) + 1 + state->uriLength + 1 + std::strlen(version);
  if (line > limits.lineLimit) {
    return send(connection,
                textReply(MHD_HTTP_URI_TOO_LONG, "the request line is longer than " +
                                                     std::to_string(limits.lineLimit) + " bytes"),
                true);
  }
  HeadSizes sizes;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &countHeader, &sizes);
  if (sizes.longest > limits.lineLimit || sizes.total > limits.headLimit) {
    return send(
        connection,
        textReply(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                  "a header line is longer than " + std::to_string(limits.lineLimit) +
                      " bytes, or all of them longer than " + std::to_string(limits.headLimit)),
        true);
  }
  const bool control = StatusServer::isControlPath(path);
  const bool get = isMethod(method, MHD_HTTP_METHOD_GET) || isMethod(method, MHD_HTTP_METHOD_HEAD);
  // The method is checked before the path is known to exist: a POST to an unknown path gets 405,
  // and only a GET or HEAD gets as far as the 404 in get().
  if (control ? !isMethod(method, MHD_HTTP_METHOD_POST) : !get) {
    StatusReply r =
        textReply(MHD_HTTP_METHOD_NOT_ALLOWED,
                  control ? "only POST is served here" : "only GET and HEAD are served");
    // HTTP requires a 405 answer to name the methods that are allowed.
    r.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, control ? "POST" : "GET, HEAD");
    return send(connection, r, true);
  }
  if (get) {
    if (announcesBody(connection)) {
      return send(connection,
                  textReply(MHD_HTTP_CONTENT_TOO_LARGE, "this route takes no request body"), true);
    }
    // Answered on the next call: a response queued before the library has
    // seen the (empty) body through makes it close the connection.
    state->get = true;
    return MHD_YES;
  }
  StatusReply refused;
  // Decided on the headers alone, before any of the body is read. On acceptance this also sets the
  // body limit that onRequest enforces.
  if (server->refuseControl(path, header(connection, MHD_HTTP_HEADER_AUTHORIZATION),
                            header(connection, MHD_HTTP_HEADER_CONTENT_TYPE),
                            header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH), &refused,
                            &state->bodyLimit)) {
    return send(connection, refused, true);
  }
  return MHD_YES;  // the body follows
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* upload, size_t* pUploadSize,
                     void** pRequestState) {
  StatusServer* server = static_cast<StatusServer*>(cls);
  RequestState* state = static_cast<RequestState*>(*pRequestState);
  // The state normally comes from onUri. One made here has a uriLength of 0, so the target would
  // not count in the check of the request line.
  if (state == nullptr) {
    state = new RequestState;
    *pRequestState = state;
  }
  const std::string path = url != nullptr ? url : "";
  if (!state->headSeen) {
    state->headSeen = true;
    return onHead(server, connection, path, method, version, state);
  }
  // A body can arrive in several pieces, each with its own call. Setting the size to 0 afterwards
  // tells the library that the piece was taken in full.
  if (*pUploadSize != 0) {
    // The announced length was checked and the library holds the client to
    // it, so this is a safeguard only: no answer can be queued before the
    // whole body is in, and the connection is closed instead.
    if (state->body.size() + *pUploadSize > state->bodyLimit) return MHD_NO;
    state->body.append(upload, *pUploadSize);
    *pUploadSize = 0;
    return MHD_YES;
  }
  // A call without data after the head means that the request is complete, so the deadlines are
  // told before the answer is worked out.
  server->deadlines().received(connection);
  // The whole request has been read, so the connection may stay open for the next one.
  if (state->get) return send(connection, server->get(path), false);
  return send(connection, server->post(path, state->body, clientAddress(connection)), false);
}

}  // namespace

// The request timeout goes to the deadlines; the idle timeout is a separate limit, which start()
// hands to the library.
StatusServer::StatusServer(const StatusModel* pModel, const StatusServerLimits& limits,
                           const StatusControl& control)
    : model_(pModel),
      limits_(limits),
      control_(control),
      deadlines_(std::chrono::seconds(limits.requestTimeoutSeconds)) {}

// The daemon's threads call into this object, so they must have ended before its members are
// destroyed.
StatusServer::~StatusServer() { stop(); }

// Runs on several of the daemon's threads at once. Paths are compared exactly, without a query,
// which the library has already split off.
StatusServer::Reply StatusServer::get(const std::string& path) const {
  if (path == "/status.xsl") return reply(200, "text/xsl; charset=utf-8", statusStylesheetText());
  if (path == "/api/devices") {
    return reply(200, "application/json", devicesJson(model_->snapshot()));
  }
  if (path == "/metrics") {
    return reply(200, "text/plain; version=0.0.4; charset=utf-8", metricsText(model_->snapshot()));
  }
  // The page is made from the same XML that /status.xml serves, so both routes share the report
  // and its failure case.
  if (path == "/status.xml" || path == "/") {
    // The snapshot is a copy: formatting and rendering run outside the
    // model's lock, and beside other requests.
    std::string xml;
    if (!statusXml(model_->snapshot(), &xml)) {
      return textReply(500, "the status report could not be written");
    }
    if (path == "/status.xml") return reply(200, "application/xml; charset=utf-8", xml);
    std::string html;
    if (!renderer_.render(xml, &html)) {
      return textReply(500, "the status page could not be rendered");
    }
    return reply(200, kHtml, html);
  }
  // Over HTTP, onHead has already refused such a request; this gives a direct caller of get() the
  // same answer.
  if (isControlPath(path)) {
    StatusReply r = textReply(405, "only POST is served here");
    r.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "POST");
    return r;
  }
  return textReply(404, "not found: " + echoText(path));
}

bool StatusServer::isControlPath(const std::string& path) {
  // Only whether the path matches counts here; post() extracts the device again when it needs it.
  std::string device;
  return path == kAlertPath || outputsPathDevice(path, &device);
}

// Returns true with *pRefusal filled when the request must not go on. The token is checked before
// the route's own conditions, so a caller without it gets 401 whatever else is wrong. *pBodyLimit
// is set only once the content type has passed.
bool StatusServer::refuseControl(const std::string& path, const char* authorization,
                                 const char* contentType, const char* contentLength,
                                 Reply* pRefusal, size_t* pBodyLimit) const {
  // An empty token means that control is switched off; it is never compared with what a client
  // sends.
  if (control_.token.empty() || control_.devices == nullptr) {
    *pRefusal = errorReply(403, "control is off (start the host with --control-token-file)");
    return true;
  }
  if (!bearerMatches(control_.token, authorization)) {
    *pRefusal = errorReply(
        401, authorization == nullptr ? "a bearer token is needed" : "the bearer token is wrong");
    // HTTP requires a 401 answer to say which kind of authentication is expected.
    pRefusal->headers.emplace_back(MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer realm=\"buzzerhost\"");
    return true;
  }
  const bool alerts = path == kAlertPath;
  if (alerts && control_.alerts == nullptr) {
    *pRefusal = errorReply(403, "no alert rules (start the host with --alert-rules)");
    return true;
  }
  static const char kJson[] = "application/json";
  // Without the terminating zero: 16 characters.
  const size_t jsonLength = sizeof kJson - 1;
  // The type is matched without regard to case and must end after those 16 characters:
  // "application/json; charset=utf-8" passes, "application/jsonp" does not. The match guarantees
  // at least 16 characters, so reading the one after them stays within the string.
  if (contentType == nullptr || strncasecmp(contentType, kJson, jsonLength) != 0 ||
      (contentType[jsonLength] != '\0' && contentType[jsonLength] != ';' &&
       contentType[jsonLength] != ' ')) {
    *pRefusal = errorReply(415, "the body must be application/json");
    return true;
  }
  *pBodyLimit = alerts ? limits_.alertBodyLimit : limits_.controlBodyLimit;
  // Without a length an oversized body could only be refused once it had
  // been read to its end: no answer can be queued while it comes.
  if (contentLength == nullptr) {
    *pRefusal = errorReply(411, "a Content-Length is needed");
    return true;
  }
  char* end = nullptr;
  // strtoull reports an overflow through errno and does not clear it on success, so an old value
  // would look like a failure. A number too large for the type gets 413, like any other length
  // over the limit; a length equal to the limit passes.
  errno = 0;
  const unsigned long long length = std::strtoull(contentLength, &end, 10);
  if (errno != 0 || length > *pBodyLimit) {
    *pRefusal =
        errorReply(413, "the body is longer than " + std::to_string(*pBodyLimit) + " bytes");
    return true;
  }
  return false;
}

// Must only be called for requests that refuseControl let through: the alert receiver and the
// device control are used here without a null check.
StatusServer::Reply StatusServer::post(const std::string& path, const std::string& body,
                                       const std::string& who) const {
  if (path == kAlertPath) return control_.alerts->receive(body, who);
  std::string device, error;
  OutputChange change;
  if (!outputsPathDevice(path, &device)) return errorReply(404, "not a control route");
  // A body that cannot be read as an output change gets 400 with the parser's reason, and no
  // device is touched.
  if (!parseOutputChange(body, &change, &error)) return errorReply(400, error);
  return controlReply(control_.devices->setOutputs(device, change, who));
}

// A running server is stopped first, so this also serves as a restart. *pError is written only
// when the result is false.
bool StatusServer::start(const std::string& address, uint16_t port, std::string* pError) {
  stop();
  // Checked before a socket is opened, since without a stylesheet every request for the page would
  // fail.
  if (!renderer_.ok()) {
    *pError = "the status stylesheet does not compile";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV because the port is passed as digits, which spares a lookup of service names.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int gai = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (gai != 0 || found == nullptr) {
    *pError = "cannot resolve " + address + ": " + gai_strerror(gai);
    return false;
  }
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO;
  // The first address found decides the family, and it is the only one tried.
  if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
  // The library's own limit stays above ours (onAccept), so that it never
  // stops accepting and leaves connections waiting in the kernel's queue.
  const unsigned libraryLimit = 2 * limits_.maxConnections + 2 * limits_.threads;
  // The head's limits are checked on the complete head, so the library's
  // buffer must hold more than they allow, and an answer besides.
  const size_t memory = limits_.headLimit + 2 * limits_.lineLimit + 16384;
  // Started before the daemon, whose callbacks use the deadlines as soon as the first connection
  // comes in.
  deadlines_.start();
  // Cleared so that a failure that leaves errno alone does not report the reason of some earlier
  // call.
  errno = 0;
  // The address from getaddrinfo already contains the port, and the library binds to that address
  // rather than to the port argument.
  daemon_ = MHD_start_daemon(
      flags, port, &onAccept, this, &onRequest, this, MHD_OPTION_SOCK_ADDR, found->ai_addr,
      MHD_OPTION_CONNECTION_LIMIT, libraryLimit, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits_.idleTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(limits_.threads),
      MHD_OPTION_URI_LOG_CALLBACK, &onUri, this, MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
      MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this, MHD_OPTION_END);
  // Saved at once, because freeaddrinfo may change errno before the message is put together.
  const int why = errno;
  freeaddrinfo(found);
  if (daemon_ == nullptr) {
    // Undoes the start above, so that a failed start leaves nothing running and stop() has nothing
    // to do.
    deadlines_.stop();
    *pError = "cannot listen on " + address + " port " + std::to_string(port) +
              (why != 0 ? std::string(": ") + std::strerror(why) : std::string());
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  // With port 0 the system picks a free port; asking the daemon yields the real one.
  port_ = info != nullptr ? info->port : port;
  return true;
}

uint32_t StatusServer::connections() const {
  return daemon_ == nullptr ? 0 : static_cast<uint32_t>(deadlines_.open());
}

// Does nothing when the server is not running, so it can be called repeatedly.
void StatusServer::stop() {
  if (daemon_ == nullptr) return;
  // The daemon goes first: stopping it ends its threads and closes its connections, which still
  // calls onCompleted and onConnection, and those use the deadlines.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  deadlines_.stop();
  port_ = 0;
}

}  // namespace buzzerhost
}  // namespace quorvi
