/*
 * Creates, copies and views shared BSON documents, and reads, overwrites and prints single
 * elements of them. A value is a libbson iterator pointing into a document's bytes, so reading
 * copies nothing up front and the setters write straight into the document. An iterator whose raw
 * pointer is null stands for "no element"; type() turns that into BSON_TYPE_EOD, and the accessors
 * that switch on type() then need no null test of their own. Iteration uses the same state as its
 * end marker.
 */
#include "app/common/document/bsonvalue.h"

#include <cstdlib>
#include <cstring>

#include "app/common/document/bsoninternal.h"
#include "app/common/document/bsonobject.h"
#include "assets/lib/qstd/qformat.h"

namespace quorvi {

void freeDocument(bson_t* doc) {
  if (doc == nullptr) return;
  // bson_init_static marks a header as static, and bson_destroy does not free such a header. These
  // headers come from the heap, so the mark is cleared first; the flags about the bytes stay, and
  // viewed bytes are left alone.
  doc->flags &= ~internal::kFlagStatic;
  bson_destroy(doc);
}

DocumentPtr shareDocument(bson_t* doc) {
  // Wrapping null with a deleter would create a counted pointer to nothing; this returns a truly
  // empty one.
  if (doc == nullptr) return DocumentPtr();
  return DocumentPtr(doc, &freeDocument);
}

namespace {

// A lone document header in one allocation with the pointer's count
// (declared as internal::DocumentBlock is).
struct alignas(alignof(bson_t)) HeaderBlock : _bson_t {
  // bson_init marks the header as static with inline bytes, so the bson_destroy in the destructor
  // releases only bytes that outgrew it. The header itself goes with the shared allocation.
  HeaderBlock() { bson_init(this); }
  ~HeaderBlock() { bson_destroy(this); }
  HeaderBlock(const HeaderBlock&) = delete;
  HeaderBlock& operator=(const HeaderBlock&) = delete;
};

}  // namespace

// The pointer is converted to the base type but still remembers HeaderBlock, so ~HeaderBlock runs
// at the last release, and freeDocument plays no part here.
DocumentPtr newDocument() { return std::make_shared<HeaderBlock>(); }

// The raw pointer stored in pBlock owns nothing; it is valid only while the returned pointer or a
// copy of it is alive.
DocumentPtr internal::newDocumentBlock(DocumentBlock** pBlock) {
  std::shared_ptr<DocumentBlock> block = std::make_shared<DocumentBlock>();
  *pBlock = block.get();
  return block;
}

DocumentPtr copyDocument(const uint8_t* bytes, uint32_t length) {
  bson_t source;
  // source is a header on the stack that borrows the bytes, so there is nothing to release on any
  // of the return paths.
  if (bytes == nullptr || !bson_init_static(&source, bytes, length)) return DocumentPtr();
  DocumentPtr copy = newDocument();
  // Appending all elements to an empty document reproduces the bytes.
  if (!bson_concat(copy.get(), &source)) return DocumentPtr();
  return copy;
}

// The static header is written over the fresh one. Nothing leaks, because a new document keeps its
// bytes in its inline buffer, and the read-only flag set by libbson keeps ~HeaderBlock from
// freeing the viewed bytes.
DocumentPtr viewDocument(const uint8_t* bytes, uint32_t length) {
  DocumentPtr view = newDocument();
  // libbson leaves the header an empty document when it refuses the bytes.
  if (bytes != nullptr) bson_init_static(view.get(), bytes, length);
  return view;
}

BSONValue::BSONValue(bool marker) : marker_(marker) { std::memset(&iter, 0, sizeof(iter)); }

BSONValue::BSONValue(const bson_iter_t& it, bool marker) : iter(it), marker_(marker) {}

BSONValue::BSONValue(const BSONValue& other) : iter(other.iter), marker_(other.marker_) {}

// Copies the position, not the element: both values then refer to the same bytes, and a setter
// called on one is visible through the other.
BSONValue& BSONValue::operator=(const BSONValue& other) {
  if (this != &other) {
    iter = other.iter;
    marker_ = other.marker_;
  }
  return *this;
}

BSONValue::~BSONValue() = default;

int BSONValue::type() const {
  if (iter.raw == nullptr) return BSON_TYPE_EOD;
  return static_cast<int>(bson_iter_type(&iter));
}

bool BSONValue::isNull() const { return iter.raw == nullptr; }

bool BSONValue::isNumber() const {
  int t = type();
  return t == BSON_TYPE_DOUBLE || t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64;
}

std::string BSONValue::key() const {
  if (isNull()) return std::string();
  return std::string(bson_iter_key(&iter));
}

bool BSONValue::getBool() const { return type() == BSON_TYPE_BOOL ? bson_iter_bool(&iter) : false; }

int32_t BSONValue::getInt32() const {
  return type() == BSON_TYPE_INT32 ? bson_iter_int32(&iter) : 0;
}

int64_t BSONValue::getInt64() const {
  return type() == BSON_TYPE_INT64 ? bson_iter_int64(&iter) : 0;
}

double BSONValue::getDouble() const {
  return type() == BSON_TYPE_DOUBLE ? bson_iter_double(&iter) : 0.0;
}

// The pointer leads into the document's bytes and shares their lifetime. Callers that treat it as
// a C string stop at the first NUL, so text with an embedded NUL appears shortened.
const char* BSONValue::getString() const {
  if (type() != BSON_TYPE_UTF8) return "";
  const char* s = bson_iter_utf8(&iter, nullptr);
  return s != nullptr ? s : "";
}

time_t BSONValue::getTime() const {
  if (type() != BSON_TYPE_DATE_TIME) return 0;
  // Integer division cuts toward zero: -1500 ms gives -1, and -999 ms gives 0.
  return static_cast<time_t>(bson_iter_date_time(&iter) / 1000);
}

const uint8_t* BSONValue::getBinary(uint8_t* pSubtype, uint32_t* pLength) const {
  bson_subtype_t subtype = BSON_SUBTYPE_BINARY;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (type() == BSON_TYPE_BINARY) {
    bson_iter_binary(&iter, &subtype, &length, &bytes);
  }
  // Keeps the three results consistent: without bytes, the length is 0 and the subtype is the
  // generic one, whatever the caller's variables held before.
  if (bytes == nullptr) {
    subtype = BSON_SUBTYPE_BINARY;
    length = 0;
  }
  if (pSubtype != nullptr) *pSubtype = static_cast<uint8_t>(subtype);
  if (pLength != nullptr) *pLength = length;
  return bytes;
}

void* BSONValue::getPointer() const {
  uint8_t subtype = 0;
  uint32_t length = 0;
  const uint8_t* bytes = getBinary(&subtype, &length);
  if (bytes == nullptr || subtype != kPointerSubtype || length != sizeof(void*)) return nullptr;
  void* p;
  // Copied bytewise because a value inside a document may start at any address, with no alignment
  // for a pointer.
  std::memcpy(&p, bytes, sizeof(p));
  return p;
}

bool BSONValue::asBool() const {
  switch (type()) {
    case BSON_TYPE_EOD:
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_NULL:
      return false;
    case BSON_TYPE_DOUBLE:
      return bson_iter_double(&iter) != 0.0;
    case BSON_TYPE_INT32:
      return bson_iter_int32(&iter) != 0;
    case BSON_TYPE_INT64:
      return bson_iter_int64(&iter) != 0;
    case BSON_TYPE_BOOL:
      return bson_iter_bool(&iter);
    // Anything else that exists counts as true, including an empty string, an empty document and a
    // date-time of 0.
    default:
      return true;
  }
}

double BSONValue::asDouble() const {
  switch (type()) {
    case BSON_TYPE_DOUBLE:
      return bson_iter_double(&iter);
    case BSON_TYPE_INT32:
      return static_cast<double>(bson_iter_int32(&iter));
    case BSON_TYPE_INT64:
      // Integers beyond 2^53 may be rounded, since a double cannot hold them all exactly.
      return static_cast<double>(bson_iter_int64(&iter));
    case BSON_TYPE_BOOL:
      return bson_iter_bool(&iter) ? 1.0 : 0.0;
    case BSON_TYPE_UTF8:
      // strtod reads the longest numeric prefix: "12.5" gives 12.5, "12abc" gives 12, and "abc"
      // gives 0.
      return std::strtod(getString(), nullptr);
    default:
      return 0.0;
  }
}

// No conversion takes place: a value that is not a string, such as the int32 7, gives empty text.
std::string BSONValue::asString() const { return std::string(getString()); }

uint32_t BSONValue::size() const {
  uint32_t length = 0;
  switch (type()) {
    case BSON_TYPE_BOOL:
      return 1;
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_INT64:
      return 8;
    case BSON_TYPE_INT32:
      return 4;
    case BSON_TYPE_UTF8:
      // The length leaves out the terminating NUL, so "text" is 4. Documents and arrays below
      // report their whole BSON length, including their own length field and final byte.
      bson_iter_utf8(&iter, &length);
      return length;
    case BSON_TYPE_DOCUMENT: {
      const uint8_t* bytes = nullptr;
      bson_iter_document(&iter, &length, &bytes);
      return length;
    }
    case BSON_TYPE_ARRAY: {
      const uint8_t* bytes = nullptr;
      bson_iter_array(&iter, &length, &bytes);
      return length;
    }
    case BSON_TYPE_BINARY:
      getBinary(nullptr, &length);
      return length;
    default:
      return 0;
  }
}

const uint8_t* BSONValue::data() const {
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  switch (type()) {
    case BSON_TYPE_UTF8:
      return reinterpret_cast<const uint8_t*>(bson_iter_utf8(&iter, &length));
    case BSON_TYPE_BINARY:
      return getBinary(nullptr, nullptr);
    case BSON_TYPE_DOCUMENT:
      bson_iter_document(&iter, &length, &bytes);
      return bytes;
    case BSON_TYPE_ARRAY:
      bson_iter_array(&iter, &length, &bytes);
      return bytes;
    case BSON_TYPE_BOOL:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
      // d1 is the offset of the value field within the document's bytes. The field is
      // little-endian and may be unaligned, so read it with memcpy.
      return iter.raw + iter.d1;
    default:
      return nullptr;
  }
}

void BSONValue::setBool(bool value) {
  // Each setter tests the type first, because writing a value of another width would run into the
  // neighbouring elements.
  if (type() == BSON_TYPE_BOOL) bson_iter_overwrite_bool(&iter, value);
}

void BSONValue::setInt32(int32_t value) {
  if (type() == BSON_TYPE_INT32) bson_iter_overwrite_int32(&iter, value);
}

void BSONValue::setInt64(int64_t value) {
  if (type() == BSON_TYPE_INT64) bson_iter_overwrite_int64(&iter, value);
}

void BSONValue::setDouble(double value) {
  if (type() == BSON_TYPE_DOUBLE) bson_iter_overwrite_double(&iter, value);
}

void BSONValue::setString(const char* pszValue) {
  if (type() != BSON_TYPE_UTF8 || pszValue == nullptr) return;
  uint32_t length = 0;
  const char* bytes = bson_iter_utf8(&iter, &length);
  if (bytes == nullptr || length == 0) return;
  // strncpy suits a fixed-size field: into "abcd", "xy" becomes x, y and two NULs, and
  // "0123456789" becomes "0123". The stored terminator lies just past length and is not touched.
  std::strncpy(const_cast<char*>(bytes), pszValue, length);
}

std::string BSONValue::toString(bool showKeys, bool recurse, bool inArray) const {
  if (isNull()) return std::string();
  std::string out;
  int t = type();
  // Array elements print without a key, since theirs is just the index.
  if (showKeys && t != BSON_TYPE_EOD && !inArray) {
    out += '"';
    out += bson_iter_key(&iter);
    out += "\": ";
  }
  switch (t) {
    case BSON_TYPE_EOD:
      out += "EOO";
      break;
    case BSON_TYPE_DOUBLE:
      // %f writes the full integer part and six decimals, so 1.5 prints as 1.500000 and very large
      // values run to hundreds of characters.
      out += qstd::formatString("%f", bson_iter_double(&iter));
      break;
    case BSON_TYPE_UTF8:
      out += '"';
      out += getString();
      out += '"';
      break;
    case BSON_TYPE_DOCUMENT:
      // The nested object is made with a false copy flag, so it looks at the same bytes instead of
      // copying them at each level. Its toString calls back here for the elements.
      out += recurse ? BSONObject(*this, false).toString(showKeys, recurse) : "<Object>";
      break;
    case BSON_TYPE_ARRAY:
      out += recurse ? BSONArray(*this, false).toString(showKeys, recurse) : "<Array>";
      break;
    case BSON_TYPE_BOOL:
      out += bson_iter_bool(&iter) ? "true" : "false";
      break;
    case BSON_TYPE_INT32:
      out += qstd::formatString("%d", bson_iter_int32(&iter));
      break;
    case BSON_TYPE_INT64:
      out += qstd::formatString("%lld", static_cast<long long>(bson_iter_int64(&iter)));
      break;
    // Covers the types without a text form here, among them null, date-time, binary and object id.
    default:
      out += "Ops";
      break;
  }
  return out;
}

BSONPair::BSONPair(const bson_iter_t& it) : BSONValue(it, true) {}

// Both forms hold no element; they differ just in the marker, which is false for the end pair.
BSONPair::BSONPair(bool atEnd) : BSONValue(!atEnd) {}

BSONPair::BSONPair(const BSONPair& other) : BSONValue(other) {}

BSONPair& BSONPair::operator=(const BSONPair& other) {
  BSONValue::operator=(other);
  return *this;
}

BSONPair::~BSONPair() = default;

// Stepping a pair that is already at the end leaves it there.
BSONPair& BSONPair::operator++() {
  // Past the last element (or on corrupt bytes) the pair becomes the end
  // pair: an all-zero iterator.
  if (iter.raw != nullptr && !bson_iter_next(&iter)) std::memset(&iter, 0, sizeof(iter));
  return *this;
}

BSONPair BSONPair::operator++(int) {
  BSONPair old(*this);
  ++*this;
  return old;
}

// Compares positions, not contents: equal elements of two separate documents differ here. This
// hides BSONValue's operator==, which compares by value. End pairs are equal whatever document
// they came from.
bool BSONPair::operator==(const BSONPair& other) const {
  if (iter.raw != other.iter.raw) return false;
  return iter.raw == nullptr || iter.off == other.iter.off;
}

bool BSONPair::operator!=(const BSONPair& other) const { return !(*this == other); }

}  // namespace quorvi
