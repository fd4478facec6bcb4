// Values of a document: BSONValue is one element (key, type, value) seen
// through a libbson iterator into the document's bytes; BSONPair is a value
// used as an element iterator. Neither owns the document: a value is valid
// only while some holder keeps the document alive and nothing has appended
// to it (an append may move the bytes).
//
// Documents are shared as std::shared_ptr<bson_t> (DocumentPtr) with
// freeDocument as the deleter (see shareDocument).
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONVALUE_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONVALUE_H_

#include <bson/bson.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace quorvi {

// Deleter of shared documents. Ignores null; otherwise frees the bson_t
// header always and the bytes only when the document owns them, so a
// read-only view (bson_init_static onto another document's bytes) frees its
// header but never the bytes it looks at.
void freeDocument(bson_t* doc);

// A shared document: std::shared_ptr<bson_t>, spelled with libbson's struct
// tag. The bson_t typedef carries an alignment attribute that GCC drops, with
// a warning, wherever it is a template argument; the struct tag names the
// same type without it.
using DocumentPtr = std::shared_ptr<struct _bson_t>;

// Wraps a header made by bson_new / bson_new_from_data / bson_new_from_json /
// bson_copy (null stays an empty pointer).
DocumentPtr shareDocument(bson_t* doc);

// A new empty document whose header, with its inline buffer, shares one
// allocation with the pointer's count; the bytes get their own block only
// when they outgrow the header.
DocumentPtr newDocument();
// A new document holding a copy of BSON bytes (one allocation when they fit
// the header's inline buffer); null when libbson refuses the bytes.
DocumentPtr copyDocument(const uint8_t* bytes, uint32_t length);
// A read-only view onto BSON bytes that belong to another document; it does
// not keep them alive. Bytes that libbson refuses give an empty document.
DocumentPtr viewDocument(const uint8_t* bytes, uint32_t length);

// Binary subtype of values holding a native machine pointer
// (sizeof(void*) bytes in native byte order).
constexpr uint8_t kPointerSubtype = 0x81;

class BSONValue {
 public:
  explicit BSONValue(bool marker = true);
  BSONValue(const bson_iter_t& iter, bool marker);
  BSONValue(const BSONValue& other);
  BSONValue& operator=(const BSONValue& other);
  virtual ~BSONValue();

  // BSON type code; 0 when there is no element.
  int type() const;
  bool isNull() const;    // no element
  bool isNumber() const;  // double, 32-bit or 64-bit integer
  std::string key() const;

  // Typed reads: the neutral value when the element has another type.
  bool getBool() const;
  int32_t getInt32() const;
  int64_t getInt64() const;
  double getDouble() const;
  const char* getString() const;  // never null
  time_t getTime() const;         // date-time in seconds, truncated toward 0
  // Binary bytes; subtype and length stored through the nullable pointers.
  const uint8_t* getBinary(uint8_t* pSubtype, uint32_t* pLength) const;
  // Pointer stored as binary of kPointerSubtype holding exactly
  // sizeof(void*) bytes; null for anything else.
  void* getPointer() const;

  // Conversions across types.
  bool asBool() const;
  double asDouble() const;
  std::string asString() const;

  uint32_t size() const;        // bytes of the value
  const uint8_t* data() const;  // the value's bytes, null for other types
  bool marker() const { return marker_; }

  // In-place overwrites, effective only when the element already has that
  // type. setString copies over the existing bytes without changing the
  // stored length (shorter text is NUL-padded, longer text is cut).
  void setBool(bool value);
  void setInt32(int32_t value);
  void setInt64(int64_t value);
  void setDouble(double value);
  void setString(const char* pszValue);

  // Diagnostic text: optional "key": prefix, then the value.
  std::string toString(bool showKeys = true, bool recurse = true, bool inArray = false) const;

  // Ordering (bsoncompare.cc): type rank, then key, then compareValues.
  int typeRank() const;
  static int compareValues(const BSONValue& a, const BSONValue& b);
  int compare(const BSONValue& other, bool withKey) const;
  bool operator==(const BSONValue& other) const;
  bool operator!=(const BSONValue& other) const;
  bool operator<(const BSONValue& other) const;
  bool operator<=(const BSONValue& other) const;
  bool operator>(const BSONValue& other) const;
  bool operator>=(const BSONValue& other) const;

  // The underlying iterator (all zero when there is no element).
  const bson_iter_t& iterator() const { return iter; }

 protected:
  bson_iter_t iter;
  bool marker_;
};

// Element iterator over one level of a document.
class BSONPair : public BSONValue {
 public:
  explicit BSONPair(const bson_iter_t& iter);
  explicit BSONPair(bool atEnd);
  BSONPair(const BSONPair& other);
  BSONPair& operator=(const BSONPair& other);
  ~BSONPair() override;

  BSONPair& operator++();
  BSONPair operator++(int);
  // Same bytes and, unless both have no element, the same offset.
  bool operator==(const BSONPair& other) const;
  bool operator!=(const BSONPair& other) const;
};

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONVALUE_H_
