// A small HTTP/1.1 client for tests that talk to a real server on the loop-
// back interface: raw requests on plain sockets, one reply read by its
// Content-Length (or to the end), every wait bounded.
#ifndef QUORVI_TESTING_HTTP_CLIENT_H_
#define QUORVI_TESTING_HTTP_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace quorvi {
namespace testing {

struct HttpReply {
  // The status code; 0 when the server closed or reset the connection
  // without one, -1 when the time ran out.
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;

  // A header's value (name compared without case), empty when absent.
  std::string header(const std::string& name) const {
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      const size_t end = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      const size_t colon = line.find(':');
      if (colon == name.size()) {
        bool same = true;
        for (size_t i = 0; i < colon && same; ++i) {
          same = std::tolower(static_cast<unsigned char>(line[i])) ==
                 std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return line.substr(line.find_first_not_of(' ', colon + 1));
      }
      at = end;
    }
    return std::string();
  }
};

// A connected socket to 127.0.0.1:port, -1 when the connection fails.
inline int ConnectLocal(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads one reply from fd. A reply to HEAD has no body whatever its
// Content-Length says.
inline HttpReply ReadReply(int fd, std::chrono::milliseconds limit, bool head = false) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + limit;
  HttpReply reply;
  std::string data;
  size_t headEnd = std::string::npos;
  long length = -1;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        reply.head = data.substr(0, headEnd);
        if (reply.head.compare(0, 5, "HTTP/") == 0 && reply.head.size() >= 12) {
          reply.status = std::atoi(reply.head.c_str() + 9);
        }
        const std::string cl = reply.header("Content-Length");
        length = head ? 0 : (cl.empty() ? -1 : std::atol(cl.c_str()));
      }
    }
    if (headEnd != std::string::npos && length >= 0 &&
        data.size() - headEnd - 4 >= static_cast<size_t>(length)) {
      reply.body = data.substr(headEnd + 4, static_cast<size_t>(length));
      return reply;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      reply.status = -1;
      return reply;
    }
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {  // closed or reset
      if (headEnd != std::string::npos) {
        reply.body = data.substr(headEnd + 4);
      } else {
        reply.status = 0;
      }
      return reply;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

// One request on a new connection, closed afterwards. status 0 also when
// the connection cannot be made.
inline HttpReply HttpRequest(uint16_t port, const std::string& method, const std::string& path,
                             const std::string& extraHeaders = std::string(),
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  HttpReply reply;
  const int fd = ConnectLocal(port);
  if (fd < 0) return reply;
  if (SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                      "Connection: close\r\n\r\n")) {
    reply = ReadReply(fd, limit, method == "HEAD");
  }
  close(fd);
  return reply;
}

inline HttpReply HttpGet(uint16_t port, const std::string& path) {
  return HttpRequest(port, "GET", path);
}

}  // namespace testing
}  // namespace quorvi

#endif  // QUORVI_TESTING_HTTP_CLIENT_H_
