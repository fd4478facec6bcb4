// Whole documents: BSONObject holds a libbson document through a shared
// pointer (copies share the bytes; there is no copy-on-write) and reads it by
// dotted path; BSONArray is the same for a BSON array. Also the typed path
// getters, sub-document copies and views, derived documents, and the free
// getValue readers used for configuration input.
//
// Dotted paths: "a.b.0.c" walks member a, then b, then the array index 0,
// then c; the first element with an exactly equal key wins at each level, and
// an empty part ("", ".a", "a..b") finds nothing.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONOBJECT_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONOBJECT_H_

#include <bson/bson.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "app/common/document/bsonvalue.h"
#include "app/common/status.h"

namespace quorvi {

class BSONArray;

class BSONObject {
 public:
  // No document.
  BSONObject();
  explicit BSONObject(DocumentPtr doc, bool marker = true);
  // Over the embedded document of a value: an independent copy (copy true;
  // no document when the value is not a document) or a read-only view into
  // the value's bytes (copy false; a new empty document when the value is
  // not a document).
  BSONObject(const BSONValue& value, bool copy);
  BSONObject(const BSONObject& other) = default;
  BSONObject& operator=(const BSONObject& other) = default;
  // Becomes what BSONObject(value, true) makes: an independent copy of the
  // value's embedded document. When this object alone holds a writable
  // document, the copy is written into that document's buffer, so keeping a
  // copy that changes from time to time allocates only when it grows.
  void assignCopy(const BSONValue& value);

  virtual int type() const;  // BSON_TYPE_DOCUMENT
  virtual std::string toString(bool showKeys = true, bool recurse = true) const;
  virtual ~BSONObject();

  bool isEmpty() const;  // no document or no element
  bool isNull() const;   // no document
  uint32_t count() const;
  uint32_t size() const;
  const uint8_t* data() const;  // null when there is no document
  bool marker() const { return marker_; }
  const DocumentPtr& document() const { return doc; }

  bool has(const std::string& path) const;
  BSONValue get(const std::string& path) const;

  BSONPair begin() const;  // the end pair when there is no document
  BSONPair end() const;
  void clear();

  // Path getters: the value when found with exactly that type, else the
  // default.
  bool getBool(const std::string& path, bool def) const;
  int32_t getInt32(const std::string& path, int32_t def) const;
  int64_t getInt64(const std::string& path, int64_t def) const;
  double getDouble(const std::string& path, double def) const;
  time_t getTime(const std::string& path, time_t def) const;
  const char* getString(const std::string& path, const char* def) const;
  std::string getString(const std::string& path, const std::string& def) const;
  // 32-bit, 64-bit integer, double or numeric text (strtod) as double.
  double getNumber(const std::string& path, double def) const;
  const uint8_t* getBinary(const std::string& path, uint8_t* pSubtype, uint32_t* pLength) const;
  void* getPointer(const std::string& path) const;

  // Sub-documents at a path, copied or viewed; an object without document
  // when the path is missing or of another type.
  BSONObject getObject(const std::string& path, bool copy) const;
  BSONArray getArray(const std::string& path, bool copy) const;

  // Derived documents; the source stays unchanged.
  BSONObject clone() const;
  BSONObject without(const std::string& key) const;
  BSONObject replace(const BSONValue& pair) const;
  // Appends the top-level elements of other to this document in place (seen
  // by every holder). False when this object has no document or is a
  // read-only view.
  bool append(const BSONObject& other);

  // JSON text (libbson's legacy writer); "{ }" without document, empty when
  // the bytes are corrupt and cannot be written.
  std::string toJSON() const;
  // Checks UTF-8, "$"-prefixed keys and dotted keys.
  Status validate() const;

  // Byte-wise comparison of whole documents (bsoncompare.cc). An object
  // without document orders as an empty document.
  bool operator==(const BSONObject& other) const;
  bool operator!=(const BSONObject& other) const;
  bool operator<(const BSONObject& other) const;
  bool operator<=(const BSONObject& other) const;
  bool operator>(const BSONObject& other) const;
  bool operator>=(const BSONObject& other) const;

 protected:
  // Text form in braces, or in brackets for an array, whose members then
  // never show their index keys.
  std::string textForm(bool isArray, bool showKeys, bool recurse) const;

  DocumentPtr doc;
  bool marker_;
};

class BSONArray : public BSONObject {
 public:
  BSONArray();
  explicit BSONArray(DocumentPtr doc, bool marker = true);
  BSONArray(const BSONValue& value, bool copy);
  BSONArray(const BSONArray& other) = default;
  BSONArray& operator=(const BSONArray& other) = default;

  int type() const override;  // BSON_TYPE_ARRAY
  std::string toString(bool showKeys = true, bool recurse = true) const override;
  ~BSONArray() override;
};

// Free getters. Each returns false and leaves out untouched when the path is
// missing; see bsonobject.cc for what each type accepts.
// Integers take 32-bit and 64-bit integers (truncated to 32 bits, then to the
// target's width) and bools as 0 or 1.
bool getValue(int& out, const std::string& path, const BSONObject& obj);
bool getValue(short& out, const std::string& path, const BSONObject& obj);
bool getValue(long& out, const std::string& path, const BSONObject& obj);
bool getValue(unsigned short& out, const std::string& path, const BSONObject& obj);
bool getValue(unsigned long& out, const std::string& path, const BSONObject& obj);
// asDouble of whatever the path holds.
bool getValue(double& out, const std::string& path, const BSONObject& obj);
// A string's text, or the value's text form without key or recursion.
bool getValue(std::string& out, const std::string& path, const BSONObject& obj,
              bool nonEmpty = false);
// A view on the document (or array) at the path.
bool getValue(BSONObject& out, const std::string& path, const BSONObject& obj,
              bool nonEmpty = false);
bool getValue(BSONArray& out, const std::string& path, const BSONObject& obj,
              bool nonEmpty = false);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONOBJECT_H_
