/*
 * Maps UPS connection ids to names, resolves hosts, reads vendor and page names from a definition
 * profile, and cuts or rebuilds comstrs. The two host lookups share one resolver that owns the
 * result list, the page searches share one ordered file probe, and the baud functions share one
 * span finder. An output argument is assigned only at the point of success, so a caller's old
 * value survives a failure. The only data shared between calls is a constant table, so the
 * functions need no order of calls.
 */
#include "app/common/ups/upsutils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iomanip>
#include <memory>
#include <sstream>
#include <vector>

#include "app/common/logging.h"
#include "assets/lib/qstd/qpath.h"
#include "assets/lib/qstd/qstring.h"
#include "assets/lib/tesskit/xtime.h"

namespace quorvi {

namespace {

struct Connection {
  uint16_t id;
  const char* name;
};

// The first row doubles as the fallback of connectionName, so it has to stay "Serial". Both
// lookups scan from the top, so the order of the other rows would matter only if an id or a name
// occurred twice.
const Connection kConnections[] = {
    {0, "Serial"},    {1, "Cable 1"},   {2, "Cable 2"},   {3, "Cable 3"},   {4, "Cable 4"},
    {5, "Cable 5"},   {6, "Cable 6"},   {7, "Cable 7"},   {8, "Cable 8"},   {9, "Cable 9"},
    {10, "Cable 10"}, {11, "Cable 11"}, {12, "Cable 12"}, {13, "Cable 13"}, {99, "R-Close"},
    {111, "R-Open"},  {213, "TOLK"},    {214, "STS"},     {112, "SNMP"},    {215, "USB"},
};

// Line buffer of the profile reads.
const int32_t kProfileBuffer = 1024;

// freeaddrinfo releases the whole chain, so owning the head is enough; no node may be used once
// the owner is gone.
struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// getaddrinfo with the given hints; logs a failure. blank puts a blank
// between the host and the error text.
std::unique_ptr<addrinfo, AddrInfoFree> resolve(const char* host, const addrinfo& hints,
                                                bool blank) {
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0) {
    const char* sep = blank ? " " : "";
    // EAI_SYSTEM means that the real cause is in errno; the other codes have their text in
    // gai_strerror.
    if (rc == EAI_SYSTEM) VLOG(3) << "looking up " << host << sep << std::strerror(errno);
    else VLOG(3) << "looking up :" << host << sep << gai_strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<addrinfo, AddrInfoFree>(result);
}

// The first candidate page that exists in dir.
bool firstPage(const std::string& dir, std::initializer_list<std::string> names, std::string& out) {
  for (const std::string& name : names) {
    // Callers pass an empty name for a candidate that does not apply, which lets them write the
    // list in one fixed order.
    if (name.empty()) continue;
    std::string path = qstd::joinPath(dir, name);
    if (qstd::fileExists(path)) {
      out = path;
      return true;
    }
  }
  return false;
}

// Where the baud rate of a comstr starts (after the first ':') and ends (at
// the first ',' after it).
bool baudSpan(std::string_view comstr, size_t* start, size_t* end) {
  size_t pos = comstr.find(':');
  if (pos == std::string_view::npos) return false;
  // The search starts behind the ':' because the device part may hold a comma itself. In
  // "/dev/ttyS1:9600,N,8,1" the ':' is at 10 and the ',' at 15, so the span runs from 11 to 15 and
  // is four characters long.
  size_t comma = comstr.find(',', pos + 1);
  if (comma == std::string_view::npos) return false;
  *start = pos + 1;
  *end = comma;
  return true;
}

// A model name that can stand in a page name inside the directory.
bool pageSafe(const std::string& model) { return model.find('/') == std::string::npos; }

}  // namespace

std::string_view connectionName(uint16_t id) {
  for (const Connection& c : kConnections)
    if (c.id == id) return c.name;
  return kConnections[0].name;
}

uint16_t connectionId(std::string_view name) {
  for (const Connection& c : kConnections)
    if (name == c.name) return c.id;
  // This is also the id of "Serial", so 0 alone does not tell a match from a miss.
  return 0;
}

uint32_t lookupIPv4(const std::string& host) {
  if (host.empty()) return 0;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  auto result = resolve(host.c_str(), hints, true);
  if (!result || result->ai_addr == nullptr) return 0;
  char text[16];
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return 0;
  result.reset();
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 0;
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(c) << 8 | static_cast<uint32_t>(d);
}

std::optional<int> lookupFamily(const char* pszHost) {
  if (pszHost == nullptr) return std::nullopt;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  auto result = resolve(pszHost, hints, false);
  // The hints name no family, so both kinds may be in the list and the resolver's order decides.
  // After a failed lookup the list is null and the loop does not run.
  for (const addrinfo* a = result.get(); a != nullptr; a = a->ai_next)
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) return a->ai_family;
  return std::nullopt;
}

std::string timeZoneName() {
  time_t now = std::time(nullptr);
  struct tm tm;
  // The zone of this moment is the one TZ names now.
  if (!TimeToLocal(now, &tm)) return std::string();
  std::ostringstream out;
  out << std::put_time(&tm, "%Z");
  return out.str();
}

std::string latin1ToUtf8(const char* pszText) {
  std::string out;
  if (pszText == nullptr) return out;
  // The bytes are read as unsigned, since a signed char from 0x80 up would be negative and pass
  // for ASCII.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText); *p; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      // The top two bits go into the lead byte and the low six into the trail byte: 0xE4 gives
      // 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4.
      out += static_cast<char>(0xC0 | (*p >> 6));
      out += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return out;
}

std::string vendorName(XDEFFILE* pProfile) {
  char value[kProfileBuffer];
  if (!XDefReadValue(pProfile, "VENDOR", "MANUFACTURER", value, sizeof value)) return "unknown";
  return value;
}

bool upsPageBase(XDEFFILE* pProfile, const std::string& model, std::string& out) {
  char buf[kProfileBuffer];
  for (int32_t i = 0; XDefGetLineN(pProfile, buf, sizeof buf, "UPS", i); ++i) {
    std::string line(buf);
    // This first filter looks at the whole line, so it also lets through a longer name or a match
    // in another field; the exact comparison below sorts those out. A line that passes here but
    // lacks its '|' or quote ends the search.
    if (line.find(model) == std::string::npos) continue;
    size_t pipe = line.find('|');
    if (pipe == std::string::npos) return false;
    // Drops the opening quote: for "Alpha"|1 the '|' is at 7, which leaves Alpha and the closing
    // quote, where the name is then cut.
    std::string name = pipe > 1 ? line.substr(1, pipe - 1) : std::string();
    size_t quote = name.find('"');
    if (quote == std::string::npos) return false;
    if (qstd::trim(name.substr(0, quote)) != model) continue;

    std::string rest = line;
    // Each round drops one field with its '|'. The quoted name counts as field 0, so 17 rounds
    // bring field 17 to the front.
    for (int f = 0; f < 17; ++f) {
      size_t p = rest.find('|');
      if (p == std::string::npos) return false;
      rest.erase(0, p + 1);
    }
    // Without a further '|' find gives npos, and substr then takes the rest of the line.
    std::string base = qstd::trim(rest.substr(0, rest.find('|')));
    out = qstd::toLower(base.empty() ? std::string("UPS") : base);
    return true;
  }
  return false;
}

bool functionsPage(const std::string& dir, const std::string& model, std::string& out) {
  std::string own = pageSafe(model) ? model + "_func" + ".html" : std::string();
  return firstPage(dir, {own, "functions.html"}, out);
}

bool upsPage(const std::string& dir, const std::string& model, std::string& out) {
  bool safe = pageSafe(model);
  return firstPage(dir,
                   {model.empty() ? "ups.html" : "", safe ? model + ".html" : "",
                    safe ? model + ".xsl" : "", "ups.html"},
                   out);
}

bool comstrDevice(std::string_view comstr, std::string& out) {
  size_t pos = comstr.find(':');
  if (pos == std::string_view::npos) return false;
  out = std::string(comstr.substr(0, pos));
  return true;
}

bool comstrBaud(std::string_view comstr, std::string& out) {
  size_t start = 0, end = 0;
  if (!baudSpan(comstr, &start, &end)) return false;
  out = std::string(comstr.substr(start, end - start));
  return true;
}

bool comstrSetDevice(std::string_view comstr, std::string_view device, std::string& out) {
  size_t pos = comstr.find(':');
  if (pos == std::string_view::npos) return false;
  out = std::string(device) + std::string(comstr.substr(pos));
  return true;
}

bool comstrSetBaud(std::string_view comstr, int baud, std::string& out) {
  size_t start = 0, end = 0;
  if (!baudSpan(comstr, &start, &end)) return false;
  // The head kept here ends with the ':' and the tail begins with the ','. The new text is
  // complete before out is assigned, so comstr may be a view of out itself.
  out =
      std::string(comstr.substr(0, start)) + std::to_string(baud) + std::string(comstr.substr(end));
  return true;
}

}  // namespace quorvi
