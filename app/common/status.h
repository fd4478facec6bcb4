// quorvi::Status: the result of every fallible operation of the class-based
// layers. An OK status is a null pointer and allocates nothing; any other
// status owns one heap block holding its code and message:
//   [0..1] message length L (uint16_t, native order)  [2] unused
//   [3]    code (eCode, never kOk)                    [4..] L message bytes, no NUL
#ifndef QUORVI_APP_COMMON_STATUS_H_
#define QUORVI_APP_COMMON_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvi {

class Status {
 public:
  enum eCode : uint8_t {
    kOk = 0,
    kOkInfo = 1,
    kAborted = 2,
    kAccessDenied = 3,
    kFailed = 4,
    kInvalidArgument = 5,
    kInvalidHandle = 6,
    kInvalidPointer = 7,
    kNoInterface = 8,
    kNotImplemented = 9,
    kOutOfMemory = 10,
    kPendingOperation = 11,
    kUnexpected = 12,
    kForbidden = 13,
  };

  // Longest message a block can hold; longer composed messages are cut.
  static constexpr size_t kMaxMessage = 65535;

  Status() : state_(nullptr) {}
  // pszMsg must not be null; detail may be null. With a non-empty detail the
  // stored message is "pszMsg: detail".
  Status(eCode code, const char* pszMsg, const char* detail = nullptr);
  Status(const Status& other);
  Status& operator=(const Status& other);
  // Moving takes the block over without allocating and leaves the source OK.
  Status(Status&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  Status& operator=(Status&& other) noexcept {
    if (this != &other) {
      delete[] state_;
      state_ = other.state_;
      other.state_ = nullptr;
    }
    return *this;
  }
  ~Status() { delete[] state_; }

  static Status OK() { return Status(); }

#define QUORVI_STATUS_FACTORY(Name)                                                       \
  static Status Name(const char* pszMsg, const char* detail = nullptr) {                  \
    return Status(k##Name, pszMsg, detail);                                               \
  }                                                                                       \
  static Status Name(const std::string& msg, const std::string& detail = std::string()) { \
    return Status(k##Name, msg.c_str(), detail.empty() ? nullptr : detail.c_str());       \
  }                                                                                       \
  bool is##Name() const { return code() == k##Name; }

  QUORVI_STATUS_FACTORY(OkInfo)
  QUORVI_STATUS_FACTORY(Aborted)
  QUORVI_STATUS_FACTORY(AccessDenied)
  QUORVI_STATUS_FACTORY(Failed)
  QUORVI_STATUS_FACTORY(InvalidArgument)
  QUORVI_STATUS_FACTORY(InvalidHandle)
  QUORVI_STATUS_FACTORY(InvalidPointer)
  QUORVI_STATUS_FACTORY(NoInterface)
  QUORVI_STATUS_FACTORY(NotImplemented)
  QUORVI_STATUS_FACTORY(OutOfMemory)
  QUORVI_STATUS_FACTORY(PendingOperation)
  QUORVI_STATUS_FACTORY(Unexpected)
  QUORVI_STATUS_FACTORY(Forbidden)
#undef QUORVI_STATUS_FACTORY

  eCode code() const {
    return state_ == nullptr ? kOk : static_cast<eCode>(static_cast<uint8_t>(state_[3]));
  }
  // OK and OkInfo count as success.
  bool ok() const { return state_ == nullptr || code() == kOkInfo; }

  // Code prefix ("Failed: ", ...) followed by the message; "OK" for OK.
  std::string toString() const;

 private:
  void initState(eCode code, const char* text, size_t textLen, const char* detail,
                 size_t detailLen);
  static char* copyState(const char* state);

  char* state_;
};

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_STATUS_H_
