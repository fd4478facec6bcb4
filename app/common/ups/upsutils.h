// Small services of the UPS utilities: names of the UPS connection types,
// host-name lookups, the local time-zone name, ISO-8859-1 to UTF-8, vendor
// and page names from a UPS definition profile, and edits of a serial port's
// comstr ("device:baud,parity,data,stop"). None of them keeps state; on
// false the outputs are left unchanged.
#ifndef QUORVI_APP_COMMON_UPS_UPSUTILS_H_
#define QUORVI_APP_COMMON_UPS_UPSUTILS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/lib/tesskit/xdeffile.h"

namespace quorvi {

// Name of a connection type; "Serial" for an id not in the table.
std::string_view connectionName(uint16_t id);
// Id of the type with exactly that name; 0 when there is none.
uint16_t connectionId(std::string_view name);

// IPv4 address of a host, first octet in the top byte; 0 on failure or for
// an empty name. Failures are logged at verbosity 3.
uint32_t lookupIPv4(const std::string& host);
// AF_INET or AF_INET6 of the first such address of a host, or nothing.
std::optional<int> lookupFamily(const char* pszHost);

// Abbreviation of the local time zone at this moment ("%Z").
std::string timeZoneName();

// ISO-8859-1 text as UTF-8.
std::string latin1ToUtf8(const char* pszText);

// VENDOR/MANUFACTURER of the profile, or "unknown".
std::string vendorName(XDEFFILE* pProfile);
// Page base of a model: field 17 of its "UPS" line, trimmed, "UPS" when
// empty, in lower case.
bool upsPageBase(XDEFFILE* pProfile, const std::string& model, std::string& out);
// The first existing page in dir: model + "_func.html", then
// "functions.html".
bool functionsPage(const std::string& dir, const std::string& model, std::string& out);
// The first existing page in dir: "ups.html" (for an empty model), model +
// ".html", model + ".xsl", then "ups.html". A model name with a '/' in it
// names no page of its own, so a page outside dir is never chosen.
bool upsPage(const std::string& dir, const std::string& model, std::string& out);

// The device before the first ':'.
bool comstrDevice(std::string_view comstr, std::string& out);
// The baud rate between the first ':' and the ',' after it.
bool comstrBaud(std::string_view comstr, std::string& out);
// The comstr with another device before its first ':'.
bool comstrSetDevice(std::string_view comstr, std::string_view device, std::string& out);
// The comstr with another baud rate between its first ':' and the ',' after
// it.
bool comstrSetBaud(std::string_view comstr, int baud, std::string& out);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_UPS_UPSUTILS_H_
