// A small HTTP/1.1 client for the control client: one request per
// connection, to a numeric IPv4 or IPv6 address or to localhost, plain
// sockets, every wait bounded by one deadline. No TLS and no name lookup:
// the host's status server listens on the loop-back interface or a LAN
// address given by number.
#ifndef QUORVI_TOOLS_BUZZERCTL_HTTPCLIENT_H_
#define QUORVI_TOOLS_BUZZERCTL_HTTPCLIENT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvi {
namespace buzzerctl {

// http://HOST[:PORT][/PREFIX]; HOST a numeric address ("[::1]" for IPv6)
// or "localhost", PORT 1 to 65535 (default 80); path is the prefix without
// a trailing '/', prepended to every request path.
struct HttpUrl {
  std::string host;
  uint16_t port = 80;
  std::string path;
};

// False with the reason in *pWhy for anything else.
bool parseHttpUrl(const std::string& text, HttpUrl* pUrl, std::string* pWhy);

struct HttpRequest {
  std::string method;
  std::string path;  // after the URL's prefix; starts with '/'
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with its Content-Length when not empty
};

struct HttpResponse {
  int32_t status = 0;
  std::string reason;       // the status line's words
  std::string contentType;  // the Content-Type header, as sent
  std::string body;         // decoded when chunked
};

// Bounds of a response: its head and its body.
constexpr size_t kMaxResponseHead = 64 * 1024;
constexpr size_t kMaxResponseBody = 16 * 1024 * 1024;

// Sends the request and reads the whole response within timeoutMs. False
// with the reason in *pWhy ("cannot connect to 127.0.0.1:8080: Connection
// refused", "no answer within 5000 ms", "malformed response", ...).
bool httpExchange(const HttpUrl& url, const HttpRequest& request, int32_t timeoutMs,
                  HttpResponse* pResponse, std::string* pWhy);

// A path segment with every byte but the unreserved ones (letters, digits,
// "-._~") percent-encoded; the dots of "." and ".." too.
std::string percentEncode(const std::string& segment);

}  // namespace buzzerctl
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERCTL_HTTPCLIENT_H_
