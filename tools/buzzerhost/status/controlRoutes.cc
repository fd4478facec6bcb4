/*
 * Builds the HTTP replies and parses the input that the control routes and the alert code share. A
 * request for a device's outputs has its name cut from the path by outputsPathDevice() and its
 * body read by parseOutputChange(), and controlReply() turns the outcome of the order into a
 * status and a JSON body. Rule files and webhook payloads go through parseJsonObject() as well, so
 * all of them accept the same JSON. The functions keep no state between calls.
 */
#include "tools/buzzerhost/status/controlRoutes.h"

#include <cstring>

#include "app/common/document/document.h"

namespace quorvi {
namespace buzzerhost {

namespace {

constexpr char kJson[] = "application/json";

}  // namespace

StatusReply textReply(unsigned status, const std::string& body) {
  StatusReply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = body + "\n";
  return r;
}

// Reasons often contain quotes, as in "alerts" must be a list, so the text goes in through the
// builder rather than being pasted into JSON.
StatusReply errorReply(unsigned status, const std::string& reason) {
  BSONBuilder b;
  b.appendString("error", reason);
  StatusReply r;
  r.status = status;
  r.contentType = kJson;
  r.body = b.toObject(false).toJSON() + "\n";
  return r;
}

// Makes input fit for an error message: at most 64 bytes, with '?' for each byte outside printable
// ASCII. A text of 70 bytes gives 64 and "...".
std::string echoText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (text.size() > 64) out += "...";
  return out;
}

bool parseJsonObject(const std::string& text, BSONObject* pObject) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // The brace test refuses arrays and bare values. The NUL test is needed because fromJSON() gets
  // a C string, which would end at the NUL and hide whatever follows it.
  if (first == std::string::npos || text[first] != '{' || text.find('\0') != std::string::npos) {
    return false;
  }
  BSONBuilder b;
  if (!b.fromJSON(text.c_str()).ok()) return false;
  *pObject = b.toObject(true);
  return true;
}

// Accepts an object with at least one known output, each 0, 1, false or true. pChange is written
// only when the whole body is good, so a bad body changes nothing.
bool parseOutputChange(const std::string& body, OutputChange* pChange, std::string* pError) {
  BSONObject doc;
  if (!parseJsonObject(body, &doc)) {
    *pError = "the body is not valid JSON: an object such as {\"relais\":1,\"alarm\":0}";
    return false;
  }
  OutputChange change;
  bool any = false;
  for (BSONPair p = doc.begin(); p != doc.end(); ++p) {
    const std::string key = p.key();
    int32_t* target = nullptr;
    if (key == "relais" || key == "relay") target = &change.relay;
    else if (key == "alarm") target = &change.alarm;
    else if (key == "mute") target = &change.mute;
    else if (key == "highfreq") target = &change.highfreq;
    if (target == nullptr) {
      *pError = "unknown output \"" + echoText(key) + "\" (relais, alarm, mute, highfreq)";
      return false;
    }
    // -1 means not given yet. As "relais" and "relay" share a target, naming both is a repeat as
    // well.
    if (*target != -1) {
      *pError = "output \"" + key + "\" given twice";
      return false;
    }
    // Stays -1 for any other type, such as a string, and the range test below then refuses it.
    int64_t value = -1;
    if (p.type() == BSON_TYPE_BOOL) value = p.getBool() ? 1 : 0;
    else if (p.type() == BSON_TYPE_INT32) value = p.getInt32();
    else if (p.type() == BSON_TYPE_INT64) value = p.getInt64();
    if (value != 0 && value != 1) {
      *pError = "output \"" + key + "\" must be 0, 1, false or true";
      return false;
    }
    *target = static_cast<int32_t>(value);
    any = true;
  }
  if (!any) {
    *pError = "no output given (relais, alarm, mute, highfreq)";
    return false;
  }
  *pChange = change;
  return true;
}

bool outputsPathDevice(const std::string& path, std::string* pDevice) {
  static const std::string kPrefix = "/api/devices/";
  static const std::string kSuffix = "/outputs";
  // The length test demands a name of at least one character and keeps the subtraction below from
  // wrapping. "/api/devices/hall/outputs" has 25 characters; without the 13 of the prefix and the
  // 8 of the suffix, 4 remain: "hall". "/api/devices/outputs" would match both ends through a
  // shared slash, but at 20 it is too short.
  if (path.size() <= kPrefix.size() + kSuffix.size() ||
      path.compare(0, kPrefix.size(), kPrefix) != 0 ||
      path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  *pDevice = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  return true;
}

StatusReply controlReply(const ControlResult& result) {
  switch (result.code) {
    case ControlResult::kOk: {
      // The status is not set here and stays at StatusReply's default.
      StatusReply r;
      r.contentType = kJson;
      r.body = result.report.toJSON() + "\n";
      return r;
    }
    case ControlResult::kUnknownDevice:
      return errorReply(404, result.reason.empty() ? "no such device" : result.reason);
    case ControlResult::kRefused:
      return errorReply(409,
                        result.reason.empty() ? "the change cannot be made now" : result.reason);
    // Shares the default branch, so an unexpected code is also answered as a failure, with 502.
    case ControlResult::kFailed:
    default:
      return errorReply(502,
                        result.reason.empty() ? "the unit did not take the change" : result.reason);
  }
}

}  // namespace buzzerhost
}  // namespace quorvi
