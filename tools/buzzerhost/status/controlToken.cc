/*
 * Loads the control token from a private file and checks Authorization headers against it. Loading
 * opens the file once and does each check and read on that descriptor, then trims and validates
 * the text. The matcher keeps no state: it takes the loaded token from its caller, and an empty
 * one never matches.
 */
#include "tools/buzzerhost/status/controlToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr size_t kMinToken = 16;
constexpr size_t kMaxToken = 4096;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool loadControlToken(const std::string& path, std::string* pToken, std::string* pError) {
  const std::string where = "control token file " + path + ": ";
  // O_NOFOLLOW: a link could make the checks below apply to another file.
  const FdCloser file{open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    *pError = where + (errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
    return false;
  }
  // fstat asks about the open descriptor, not the path, so renaming or replacing the file
  // meanwhile cannot separate what is checked from what is read.
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    *pError = where + std::strerror(errno);
    return false;
  }
  // Opening with O_NONBLOCK lets a FIFO without a writer get this far and be refused here instead
  // of blocking the open.
  if (!S_ISREG(st.st_mode)) {
    *pError = where + "not a regular file";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *pError = where + "owned by user " + std::to_string(st.st_uid) + ", not by this user (" +
              std::to_string(geteuid()) + ")";
    return false;
  }
  // Any single bit is enough: 0640 leaves 040 under the mask and is refused, while 0600 and 0400
  // leave 0.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *pError = where + "mode " + mode + " lets group or others at it (chmod 600)";
    return false;
  }
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(file.fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      *pError = where + std::strerror(errno);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
    // Bounds the memory a huge file can take. The 64 spare bytes leave room for blanks around a
    // token of full length; 5000 letters stop the loop at the fifth read and fail the length
    // check.
    if (text.size() > kMaxToken + 64) break;
  }
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  const size_t length = end - begin;
  if (length < kMinToken || length > kMaxToken) {
    *pError = where + "the token must be " + std::to_string(kMinToken) + " to " +
              std::to_string(kMaxToken) + " characters long";
    return false;
  }
  for (size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The ends are already trimmed, so a blank found here lies inside the text. The unsigned type
    // makes bytes from 0x80 up compare as large, not negative.
    if (c <= ' ' || c >= 0x7f) {
      *pError = where + "the token holds a blank, control or non-ASCII character";
      return false;
    }
  }
  pToken->assign(text, begin, length);
  return true;
}

bool bearerMatches(const std::string& token, const char* authorization) {
  if (token.empty() || authorization == nullptr) return false;
  static const char kScheme[] = "Bearer ";
  const size_t schemeLength = sizeof kScheme - 1;
  if (strncasecmp(authorization, kScheme, schemeLength) != 0) return false;
  const char* given = authorization + schemeLength;
  while (*given == ' ') ++given;
  const size_t givenLength = std::strlen(given);
  // Every byte of the token is looked at, whatever the given text holds, so
  // the time taken tells nothing about where the first difference is.
  unsigned char diff = givenLength == token.size() ? 0 : 1;
  for (size_t i = 0; i < token.size(); ++i) {
    const unsigned char g = i < givenLength ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(token[i]));
  }
  // A wrong length set diff to 1 at the start, and OR never clears a bit, so a matching prefix
  // cannot pass.
  return diff == 0;
}

}  // namespace buzzerhost
}  // namespace quorvi
