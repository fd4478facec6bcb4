#include "tools/buzzerctl/httpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/common/toolSupport.h"

namespace quorvi {
namespace buzzerctl {

namespace {

using Clock = std::chrono::steady_clock;

// A socket closed when it goes out of scope.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Milliseconds left until the deadline, at least 0.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits for events on fd until the deadline: 1 ready, 0 time ran out, -1
// failed (errno).
int waitFor(int fd, int16_t events, Clock::time_point deadline) {
  for (;;) {
    struct pollfd p = {fd, events, 0};
    const int n = poll(&p, 1, remainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}

std::string endpointText(const HttpUrl& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

// A connected non-blocking socket to one address, or -1 with *pWhy.
int connectTo(const struct sockaddr* address, socklen_t length, Clock::time_point deadline,
              std::string* pWhy) {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *pWhy = std::strerror(errno);
    return -1;
  }
  if (connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) {
      *pWhy = std::strerror(errno);
      close(fd);
      return -1;
    }
    const int ready = waitFor(fd, POLLOUT, deadline);
    int error = 0;
    socklen_t size = sizeof error;
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      *pWhy = ready == 0 ? "no connection in time" : std::strerror(ready < 0 ? errno : error);
      close(fd);
      return -1;
    }
  }
  return fd;
}

// A connection to the URL's host: localhost tries 127.0.0.1, then ::1.
int connectUrl(const HttpUrl& url, Clock::time_point deadline, std::string* pWhy) {
  std::vector<std::string> hosts = {url.host};
  if (url.host == "localhost") hosts = {"127.0.0.1", "::1"};
  std::string why = "no address";
  for (const std::string& host : hosts) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(url.port).c_str(), &hints, &list);
    if (rc != 0) {
      why = gai_strerror(rc);
      continue;
    }
    int fd = -1;
    for (struct addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
      fd = connectTo(a->ai_addr, a->ai_addrlen, deadline, &why);
    }
    freeaddrinfo(list);
    if (fd >= 0) return fd;
  }
  *pWhy = "cannot connect to " + endpointText(url) + ": " + why;
  return -1;
}

bool sendAll(int fd, const std::string& data, Clock::time_point deadline, std::string* pWhy) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = waitFor(fd, POLLOUT, deadline);
      if (ready > 0) continue;
      *pWhy = ready == 0 ? "the request could not be sent in time" : std::strerror(errno);
      return false;
    }
    *pWhy = std::string("sending the request failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The head's status line and headers; false when malformed.
bool parseHead(const std::string& head, HttpResponse* pResponse, std::string* pLength,
               bool* pChunked) {
  size_t lineEnd = head.find("\r\n");
  const std::string status = head.substr(0, lineEnd);
  if (status.compare(0, 7, "HTTP/1.") != 0 || status.size() < 12 || status[8] != ' ') return false;
  int32_t code = 0;
  if (!tools::parseInt32(status.substr(9, 3), 10, 100, 599, &code)) return false;
  pResponse->status = code;
  pResponse->reason = status.size() > 13 ? status.substr(13) : std::string();
  while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    const std::string name = lower(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (name == "content-length") *pLength = value;
    if (name == "content-type") pResponse->contentType = value;
    if (name == "transfer-encoding") *pChunked = lower(value).find("chunked") != std::string::npos;
  }
  return true;
}

// The body of a complete chunked message in data; 1 done, 0 more needed,
// -1 malformed.
int dechunk(const std::string& data, std::string* pBody) {
  std::string body;
  size_t at = 0;
  for (;;) {
    const size_t lineEnd = data.find("\r\n", at);
    if (lineEnd == std::string::npos) return 0;
    std::string sizeText = data.substr(at, lineEnd - at);
    sizeText = sizeText.substr(0, sizeText.find(';'));
    int64_t size = 0;
    if (!tools::parseNumber(trim(sizeText), 16, 0, kMaxResponseBody, &size)) return -1;
    at = lineEnd + 2;
    if (size == 0) break;
    if (data.size() < at + static_cast<size_t>(size) + 2) return 0;
    body.append(data, at, static_cast<size_t>(size));
    if (body.size() > kMaxResponseBody) return -1;
    at += static_cast<size_t>(size) + 2;
  }
  // Trailer lines up to an empty line.
  for (;;) {
    const size_t lineEnd = data.find("\r\n", at);
    if (lineEnd == std::string::npos) return 0;
    if (lineEnd == at) break;
    at = lineEnd + 2;
  }
  *pBody = body;
  return 1;
}

}  // namespace

bool parseHttpUrl(const std::string& text, HttpUrl* pUrl, std::string* pWhy) {
  const std::string scheme = "http://";
  if (lower(text.substr(0, scheme.size())) != scheme) {
    *pWhy = "the URL must begin with http:// (no TLS)";
    return false;
  }
  std::string rest = text.substr(scheme.size());
  const size_t slash = rest.find('/');
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  std::string authority = rest.substr(0, slash);
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.find_first_of("?# \t\r\n") != std::string::npos) {
    *pWhy = "the URL may hold a path prefix, not a query, fragment or blank";
    return false;
  }
  if (authority.find('@') != std::string::npos) {
    *pWhy = "the URL may not carry a user (give the token with --token-file)";
    return false;
  }
  HttpUrl url;
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      *pWhy = "unclosed '[' in the URL's address";
      return false;
    }
    url.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') {
      *pWhy = "unexpected text after the URL's address";
      return false;
    }
    portText = after.empty() ? std::string() : after.substr(1);
    if (url.host.find(':') == std::string::npos) {
      *pWhy = "brackets are for IPv6 addresses";
      return false;
    }
  } else {
    const size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) {
    *pWhy = "the URL has no address";
    return false;
  }
  if (authority.find(':') != std::string::npos || !portText.empty()) {
    int32_t port = 0;
    if (!tools::parseInt32(portText, 10, 1, 65535, &port)) {
      *pWhy = "the URL's port must be a number from 1 to 65535";
      return false;
    }
    url.port = static_cast<uint16_t>(port);
  }
  if (url.host != "localhost") {
    unsigned char address[sizeof(struct in6_addr)];
    const int family = url.host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    if (inet_pton(family, url.host.c_str(), address) != 1) {
      *pWhy = "the URL's host must be a numeric address or localhost, not '" + url.host + "'";
      return false;
    }
  }
  url.path = path;
  *pUrl = url;
  return true;
}

std::string percentEncode(const std::string& segment) {
  static const char kHex[] = "0123456789ABCDEF";
  // "." and ".." would be taken as the path's own steps.
  const bool dots = segment == "." || segment == "..";
  std::string out;
  for (char c : segment) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || (c == '.' && !dots) || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

bool httpExchange(const HttpUrl& url, const HttpRequest& request, int32_t timeoutMs,
                  HttpResponse* pResponse, std::string* pWhy) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = connectUrl(url, deadline, pWhy);
  if (fd < 0) return false;
  Socket socket(fd);

  const bool v6 = url.host.find(':') != std::string::npos;
  std::string text = request.method + " " + url.path + request.path + " HTTP/1.1\r\n";
  text += "Host: " + (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port) +
          "\r\nConnection: close\r\n";
  for (const auto& h : request.headers) text += h.first + ": " + h.second + "\r\n";
  if (!request.body.empty() || request.method == "POST") {
    text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  text += "\r\n" + request.body;
  if (!sendAll(fd, text, deadline, pWhy)) return false;

  std::string data;
  size_t headEnd = std::string::npos;
  std::string lengthText;
  bool chunked = false;
  HttpResponse response;
  for (;;) {
    // Whether what came so far is the whole response.
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd == std::string::npos && data.size() > kMaxResponseHead) {
        *pWhy = "the response head is too long";
        return false;
      }
      if (headEnd != std::string::npos &&
          !parseHead(data.substr(0, headEnd), &response, &lengthText, &chunked)) {
        *pWhy = "malformed response from " + endpointText(url);
        return false;
      }
    }
    int64_t length = -1;
    if (headEnd != std::string::npos && !chunked && !lengthText.empty() &&
        !tools::parseNumber(lengthText, 10, 0, kMaxResponseBody, &length)) {
      *pWhy = "the response's Content-Length is bad or too big";
      return false;
    }
    const std::string body =
        headEnd == std::string::npos ? std::string() : data.substr(headEnd + 4);
    if (headEnd != std::string::npos) {
      if (chunked) {
        const int done = dechunk(body, &response.body);
        if (done < 0) {
          *pWhy = "malformed chunked response";
          return false;
        }
        if (done > 0) break;
      } else if (length >= 0 && body.size() >= static_cast<size_t>(length)) {
        response.body = body.substr(0, static_cast<size_t>(length));
        break;
      } else if (body.size() > kMaxResponseBody) {
        *pWhy = "the response is too big";
        return false;
      }
    }

    const int ready = waitFor(fd, POLLIN, deadline);
    if (ready <= 0) {
      *pWhy = ready == 0 ? "no complete answer from " + endpointText(url) + " within " +
                               std::to_string(timeoutMs) + " ms"
                         : std::string(std::strerror(errno));
      return false;
    }
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      *pWhy = std::string("reading the response failed: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      // Closed: complete only for a body that runs to the end.
      if (headEnd != std::string::npos && !chunked && lengthText.empty()) {
        response.body = body;
        break;
      }
      *pWhy = headEnd == std::string::npos
                  ? "the server closed the connection without an answer"
                  : "the server closed the connection before the end of its answer";
      return false;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  *pResponse = response;
  return true;
}

}  // namespace buzzerctl
}  // namespace quorvi
