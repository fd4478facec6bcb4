/*
 * Converts numbers and strings between memory and the separated texts of the protocol. The uml
 * functions handle one number, string or field; UMLValuesToText and UMLTextToValues walk a list of
 * typed pairs and call them for each value. Integers are parsed in two steps, first sign and white
 * space, then a saturated magnitude that is fitted to the target type. Reading moves one position
 * through the text, field by field, so the list given to the reader must have the same order and
 * types as the one that wrote the text.
 */
#include "assets/lib/valtable/cnvtext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "assets/lib/qstd/qformat.h"
#include "assets/lib/valtable/valtable.h"
#include "assets/lib/valtable/vtbformat.h"

namespace uml {

namespace {

// Skips leading white space and an optional sign; the digits follow.
const char* SignAndDigits(const char* p, bool& negative) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  return p;
}

// Magnitude of the decimal digits at p, saturated at 2^32; null without a
// digit, else the first character after the digits.
const char* Magnitude(const char* p, uint64_t& value) {
  // Without a digit, value stays unset, so callers must test for null before using it.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
  value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Clamping after every digit keeps the next multiplication by ten well inside 64 bits, however
    // long the number is. 2^32 is above UINT32_MAX, so callers can still tell that the number was
    // out of range.
    if (value > (uint64_t{1} << 32)) value = uint64_t{1} << 32;
  }
  return p;
}

bool ParseSigned32(const std::string& text, int32_t& out) {
  return ReadSigned32(text.c_str(), &out) != nullptr;
}

bool ParseUnsigned32(const std::string& text, uint32_t& out) {
  bool negative;
  uint64_t m;
  if (Magnitude(SignAndDigits(text.c_str(), negative), m) == nullptr) return false;
  // Too large a magnitude gives UINT32_MAX whatever the sign. A smaller negative number wraps
  // modulo 2^32, so "-1" also reads as 4294967295.
  if (m > UINT32_MAX) out = UINT32_MAX;
  else
    out =
        negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(m)) : static_cast<uint32_t>(m);
  return true;
}

using vtb::Load;
using vtb::Store;

}  // namespace

const char* ReadSigned32(const char* pszText, int32_t* pOut) {
  if (pszText == nullptr) return nullptr;
  bool negative;
  uint64_t m = 0;
  const char* end = Magnitude(SignAndDigits(pszText, negative), m);
  if (end == nullptr) return nullptr;
  // Magnitudes from 2^31 up are caught before the cast, which could not hold them as int32_t. 2^31
  // itself maps exactly to INT32_MIN.
  if (negative) *pOut = m >= uint64_t{1} << 31 ? INT32_MIN : -static_cast<int32_t>(m);
  else *pOut = m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
  return end;
}

int32_t ToInt32(const char* pszText) {
  int32_t value = 0;
  return ReadSigned32(pszText, &value) != nullptr ? value : 0;
}

void AppendNumber(std::string& out, int32_t type, const void* p, bool twoDecimals) {
  // A null value adds nothing, but the list writer still adds the separator, so the field is there
  // and empty.
  if (p == nullptr) return;
  switch (type) {
    case VTB_SHORT:
      qstd::appendFormat(out, "%d", Load<int16_t>(p));
      break;
    case VTB_USHORT:
      qstd::appendFormat(out, "%u", Load<uint16_t>(p));
      break;
    case VTB_LONG:
      qstd::appendFormat(out, "%ld", static_cast<long>(Load<int32_t>(p)));
      break;
    case VTB_ULONG:
      qstd::appendFormat(out, "%lu", static_cast<unsigned long>(Load<uint32_t>(p)));
      break;
    case VTB_DOUBLE:
      if (twoDecimals) qstd::appendFormat(out, "%.2lf", Load<double>(p));
      else qstd::appendFormat(out, "%f", Load<double>(p));
      break;
    case VTB_BYTE:
      // A byte is written as a decimal number and not as a character: 65 gives "65".
      qstd::appendFormat(out, "%hu", static_cast<unsigned short>(Load<uint8_t>(p)));
      break;
    case UML_INT32:
      qstd::appendFormat(out, "%d", Load<int32_t>(p));
      break;
    case UML_UINT32:
      qstd::appendFormat(out, "%u", Load<uint32_t>(p));
      break;
    default:
      break;
  }
}

// Each case parses before it stores, so p keeps its value when false is returned. p itself is not
// checked for null; the caller does that.
bool ParseNumber(int32_t type, const std::string& text, void* p) {
  int32_t s;
  uint32_t u;
  switch (type) {
    case VTB_SHORT:
      if (!ParseSigned32(text, s)) return false;
      // Saturation to 32 bits comes first, then the low 16 bits are kept: 70000 is stored as 4464,
      // and 99999999999 becomes INT32_MAX and is stored as -1.
      Store(p, static_cast<int16_t>(static_cast<uint32_t>(s) & 0xFFFFu));
      return true;
    case VTB_USHORT:
      if (!ParseUnsigned32(text, u)) return false;
      Store(p, static_cast<uint16_t>(u & 0xFFFFu));
      return true;
    case VTB_BYTE:
      if (!ParseUnsigned32(text, u)) return false;
      // Keeps the low eight bits, so "300" is stored as 44.
      Store(p, static_cast<uint8_t>(u & 0xFFu));
      return true;
    case VTB_LONG:
    case UML_INT32:
      if (!ParseSigned32(text, s)) return false;
      Store(p, s);
      return true;
    case VTB_ULONG:
    case UML_UINT32:
      if (!ParseUnsigned32(text, u)) return false;
      Store(p, u);
      return true;
    case VTB_DOUBLE: {
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      // strtod leaves end at the start when it finds no number. Characters after a number are
      // ignored, so "2.5x" gives 2.5.
      if (end == text.c_str()) return false;
      Store(p, d);
      return true;
    }
    default:
      return false;
  }
}

void StoreText(const std::string& text, void* p, int32_t size) {
  if (p == nullptr || size < 1) return;
  // One byte is kept for the terminator: with size 4, "abcdef" is stored as "abc". With size 1 the
  // result is the empty text.
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
  std::memcpy(p, text.data(), n);
  static_cast<char*>(p)[n] = '\0';
}

char* NewText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

bool NextField(const char* pszText, size_t& pos, char separator, std::string& field) {
  const char* start = pszText + pos;
  const char* sep = std::strchr(start, separator);
  // strchr finds the terminator when asked for '\0', and pos would then move past the end of the
  // text, so that separator is refused. On false, pos and field are unchanged.
  if (sep == nullptr || separator == '\0') return false;
  field.assign(start, sep - start);
  // In "5:|7|" the first call gives "5:" and moves pos from 0 to 3; the second gives "7" and moves
  // it to 5, where no separator is left.
  pos += (sep - start) + 1;
  return true;
}

}  // namespace uml

namespace {

// The list types written as one number.
bool IsListNumber(int32_t type) {
  // The range test relies on the codes from VTB_SHORT to VTB_DOUBLE being consecutive.
  return (type >= VTB_SHORT && type <= VTB_DOUBLE) || type == UML_INT32 || type == UML_UINT32;
}

}  // namespace

char* UMLValuesToText(const UMLValue* pList, char separator) {
  if (pList == nullptr) return nullptr;
  std::string out;
  for (const UMLValue* v = pList; v->type != 0; ++v) {
    if (v->type == VTB_STRING) {
      if (v->data != nullptr)
        out.append(static_cast<const char*>(v->data), VTBTextLength(v->data, v->size));
      out += separator;
    } else if (v->type == UML_DOUBLE_ARRAY) {
      for (int32_t i = 0; i < v[1].type; ++i) {
        if (v->data != nullptr)
          uml::AppendNumber(out, VTB_DOUBLE, static_cast<const double*>(v->data) + i, false);
        out += separator;
      }
      // A count of 0 makes the count pair look like the end of the list. It is not skipped then,
      // so the loop stops on it instead of stepping beyond the list.
      if (v[1].type != 0) ++v;  // the count pair
    } else if (IsListNumber(v->type)) {
      uml::AppendNumber(out, v->type, v->data, false);
      out += separator;
    }
  }
  return uml::NewText(out);
}

// Values are stored while the text is read, so a result of 0 can leave the earlier ones changed. A
// field that holds no number leaves its target as it was and still counts as read; a null data
// pointer uses up its field without storing.
int UMLTextToValues(const UMLValue* pList, char separator, const char* pszText) {
  if (pList == nullptr || pszText == nullptr) return 0;
  size_t pos = 0;
  std::string field;
  for (const UMLValue* v = pList; v->type != 0; ++v) {
    if (v->type == VTB_STRING) {
      if (!uml::NextField(pszText, pos, separator, field)) return 0;
      uml::StoreText(field, v->data, v->size);
    } else if (v->type == UML_DOUBLE_ARRAY) {
      for (int32_t i = 0; i < v[1].type; ++i) {
        if (!uml::NextField(pszText, pos, separator, field)) return 0;
        if (v->data != nullptr)
          uml::ParseNumber(VTB_DOUBLE, field, static_cast<double*>(v->data) + i);
      }
      if (v[1].type != 0) ++v;
    } else if (IsListNumber(v->type)) {
      if (!uml::NextField(pszText, pos, separator, field)) return 0;
      if (v->data != nullptr) uml::ParseNumber(v->type, field, v->data);
    } else {
      return 0;
    }
  }
  return 1;
}
