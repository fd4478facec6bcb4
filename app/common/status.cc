// Status blocks: allocation, copying and the text form.

// Contract checks stay on in every build type: a broken contract ends the
// process with the expression text.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>

#include "app/common/status.h"

#include <cstdio>
#include <cstring>

namespace quorvi {

namespace {

constexpr size_t kHeader = 4;

uint16_t blockLength(const char* state) {
  uint16_t len;
  std::memcpy(&len, state, sizeof(len));
  return len;
}

const char* prefixOf(Status::eCode code) {
  static const char* const kPrefixes[] = {
      "OK",                  "OK: ",          "Aborted: ",
      "Access denied: ",     "Failed: ",      "Invalid argument: ",
      "Invalid handle: ",    "Invalid pointer: ", "No interface: ",
      "Not implemented: ",   "Out of memory: ", "Pending operation: ",
      "Unexpected: ",        "Forbidden: ",
  };
  size_t i = static_cast<size_t>(code);
  return i < sizeof(kPrefixes) / sizeof(kPrefixes[0]) ? kPrefixes[i] : nullptr;
}

// Copies up to n bytes into the remaining room of a block and advances.
void putCut(char*& out, size_t& room, const char* src, size_t n) {
  size_t k = n < room ? n : room;
  if (k > 0) std::memcpy(out, src, k);
  out += k;
  room -= k;
}

}  // namespace

// Builds the block for a non-OK code: one allocation of L + 4 bytes holding
// the length, the code and the composed message "text: detail" (the text
// alone when there is no detail). The composed message is cut to the 16-bit
// length field's limit so that the block always stays consistent; nothing in
// the system produces such a message, but a cut one beats a wrapped length.
void Status::initState(eCode code, const char* text, size_t textLen,
                       const char* detail,
                       size_t detailLen) {
  assert(kOk != code);
  size_t full = textLen + (detailLen > 0 ? detailLen + 2 : 0);
  size_t len = full < kMaxMessage ? full : kMaxMessage;
  char* block = new char[len + kHeader];
  uint16_t len16 = static_cast<uint16_t>(len);
  std::memcpy(block, &len16, sizeof(len16));
  block[3] = static_cast<char>(code);

  char* out = block + kHeader;
  size_t room = len;
  putCut(out, room, text, textLen);
  if (detailLen > 0) {
    putCut(out, room, ": ", 2);
    putCut(out, room, detail, detailLen);
  }
  state_ = block;
}

char* Status::copyState(const char* state) {
  if (state == nullptr) return nullptr;
  size_t size = blockLength(state) + kHeader;
  char* block = new char[size];
  std::memcpy(block, state, size);
  return block;
}

Status::Status(const Status& other) : state_(copyState(other.state_)) {}

Status& Status::operator=(const Status& other) {
  if (state_ == other.state_) return *this;
  char* copy = copyState(other.state_);
  delete[] state_;
  state_ = copy;
  return *this;
}

// The detail is optional; the message text is not.
Status::Status(eCode code, const char* pszMsg, const char* detail)
    : state_(nullptr) {
  assert(nullptr != pszMsg);
  initState(code, pszMsg, std::strlen(pszMsg), detail,
            detail == nullptr ? 0 : std::strlen(detail));
}

std::string Status::toString() const {
  if (state_ == nullptr) return "OK";
  eCode c = code();
  std::string result;
  if (const char* prefix = prefixOf(c)) {
    result = prefix;
  } else {
    char buf[30] = {0};
    std::snprintf(buf, sizeof(buf), "Unknown code(0x%x): ", static_cast<unsigned>(c));
    result = buf;
  }
  result.append(state_ + kHeader, blockLength(state_));
  return result;
}

// The block header is 2 length bytes, 1 unused byte and 1 code byte on every
// machine, and the length field bounds the message.
static_assert(sizeof(uint16_t) + 1 + sizeof(Status::eCode) == kHeader, "status block header");
static_assert(Status::kMaxMessage == UINT16_MAX, "message length fits the length field");

}  // namespace quorvi
