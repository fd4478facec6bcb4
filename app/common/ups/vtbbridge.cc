/*
 * Converts the "value" member of a document to the type of a UPS value-table entry and stores it
 * there. The entry's type and size choose the path: text, one number read by a typed getter, or an
 * array whose members pass through double. Each path fills a local buffer of the entry's full
 * size, and a single copy at the end moves it into the table, so a failed read leaves the entry as
 * it was.
 */
#include "app/common/ups/vtbbridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/valtable/valtable.h"

namespace quorvi {

namespace {

const char kValue[] = "value";

// Toward zero, saturating at the 32-bit range; NaN gives 0.
int32_t ToInt32(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // The limits are tested before the cast, because converting a double outside the target's range
  // is undefined.
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

uint32_t ToUInt32(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= 0.0) return 0;
  if (d >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(d);
}

// memcpy puts a typed value into the byte buffer without regard to alignment. The size of T is
// also the stride, so callers cast to exact-width types and keep index within the buffer.
template <typename T>
void Store(std::vector<unsigned char>& buffer, size_t index, T value) {
  std::memcpy(buffer.data() + index * sizeof(T), &value, sizeof(T));
}

// Element index of a numeric entry from an array member.
void StoreConverted(std::vector<unsigned char>& buffer, int32_t type, size_t index, double d) {
  switch (type) {
    case VTB_SHORT:
      Store(buffer, index, static_cast<int16_t>(static_cast<uint32_t>(ToInt32(d)) & 0xFFFFu));
      break;
    case VTB_USHORT:
      // The value saturates at 32 bits first and then loses its upper half: 70000 becomes 70000 -
      // 65536 = 4464, while -1 is already 0.
      Store(buffer, index, static_cast<uint16_t>(ToUInt32(d) & 0xFFFFu));
      break;
    case VTB_LONG:
      Store(buffer, index, ToInt32(d));
      break;
    case VTB_ULONG:
      Store(buffer, index, ToUInt32(d));
      break;
    default:
      Store(buffer, index, d);
      break;
  }
}

// The single value into element 0 with the type's getter.
bool ReadSingle(std::vector<unsigned char>& buffer, int32_t type, const BSONObject& doc) {
  switch (type) {
    case VTB_SHORT: {
      short v;
      if (!getValue(v, kValue, doc)) return false;
      Store(buffer, 0, static_cast<int16_t>(v));
      return true;
    }
    case VTB_USHORT: {
      unsigned short v;
      if (!getValue(v, kValue, doc)) return false;
      Store(buffer, 0, static_cast<uint16_t>(v));
      return true;
    }
    case VTB_LONG: {
      long v;
      if (!getValue(v, kValue, doc)) return false;
      // Narrowing keeps the low 32 bits here, where the array path saturates: 4294967297 is stored
      // as 1.
      Store(buffer, 0, static_cast<int32_t>(v));
      return true;
    }
    case VTB_ULONG: {
      unsigned long v;
      if (!getValue(v, kValue, doc)) return false;
      Store(buffer, 0, static_cast<uint32_t>(v));
      return true;
    }
    default: {
      double v;
      if (!getValue(v, kValue, doc)) return false;
      Store(buffer, 0, v);
      return true;
    }
  }
}

// The buffer must have exactly the entry's size, which the caller ensures by sizing it from
// VTBGetEntry.
Status CopyIntoEntry(int32_t id, const std::vector<unsigned char>& buffer) {
  void* data = nullptr;
  if (!VTBGetData(id, &data) || data == nullptr) return Status::Failed("Get Values from ValTable.");
  std::memcpy(data, buffer.data(), buffer.size());
  return Status::OK();
}

}  // namespace

Status writeValTableEntry(uint32_t varId, const BSONObject& doc) {
  const int32_t id = static_cast<int32_t>(varId);
  int32_t type = 0, size = 0;
  if (!VTBGetEntry(id, &type, &size, nullptr, nullptr))
    return Status::Failed("Get Entry from ValTable.");
  if (type < VTB_SHORT || type > VTB_STRING) return Status::NotImplemented("Value Type.");

  if (type == VTB_BYTE || type == VTB_STRING) {
    // At least one byte is needed for the NUL; it also keeps buffer.size() - 1 below from
    // wrapping.
    if (size <= 0) return Status::InvalidArgument("Variable size.");
    std::string text;
    if (!getValue(text, kValue, doc, false)) return Status::Failed("Get Value.");
    std::vector<unsigned char> buffer(size, 0);
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), buffer.size() - 1));
    return CopyIntoEntry(id, buffer);
  }

  const int32_t elem = UMLGetTypeSize(type);
  if (size < elem) return Status::InvalidArgument("Variable size.");
  // Start from the entry's bytes so that what the document does not cover
  // keeps its value.
  std::vector<unsigned char> buffer(size, 0);
  VTBCopyData(id, buffer.data());
  // Less than two whole elements counts as a single value: a LONG entry of 6 bytes takes one
  // number, and its last two bytes keep what was copied above.
  if (size < 2 * elem) {
    if (!ReadSingle(buffer, type, doc)) return Status::Failed("Get Value.");
  } else {
    BSONArray values;
    if (!getValue(values, kValue, doc, false)) return Status::Failed("Get Values.");
    const uint32_t count = values.count();
    // The division rounds down, so 5 bytes of SHORT give two elements and the fifth byte is not
    // touched. Members are fetched by their index as a decimal key.
    for (uint32_t i = 0; i < static_cast<uint32_t>(size / elem) && i < count; ++i)
      StoreConverted(buffer, type, i, values.get(std::to_string(i)).asDouble());
  }
  return CopyIntoEntry(id, buffer);
}

}  // namespace quorvi
