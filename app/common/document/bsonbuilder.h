// BSONBuilder writes a document once, element by element, and hands it out
// as a BSONObject (shared or deep-copied). Embedded documents and arrays are
// written through a child builder: begin on the parent, append to the child,
// end on the parent. Array members need the decimal index keys "0", "1", ...
// which the caller supplies. Every append returns false when libbson refuses
// it, when a child is open on this builder, or when there is no document.
//
// A child must be ended before its parent builder goes away or is reset.
// A child writes straight into its parent's buffer through a header kept in
// the parent document's own allocation, so building nested documents makes
// no allocation beyond the bytes' growth (past two nesting levels, and in
// documents read from text or bytes, a child header is allocated).
//
// The builder also takes documents from JSON text, JSON files and raw BSON
// bytes (see fromJSON, readJSON, fromData).
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONBUILDER_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONBUILDER_H_

#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/common/document/bsonobject.h"
#include "app/common/document/bsonvalue.h"
#include "app/common/status.h"

namespace quorvi {

namespace internal {
struct DocumentBlock;
}  // namespace internal

class BSONBuilder {
 public:
  BSONBuilder();
  // A builder that holds no document until it is begun as a child (or
  // reset): for children, whose document comes from the parent.
  struct NoDocument {};
  explicit BSONBuilder(NoDocument);
  ~BSONBuilder();
  BSONBuilder(const BSONBuilder&) = delete;
  BSONBuilder& operator=(const BSONBuilder&) = delete;

  // Starts over with a new empty document.
  void reset();
  // Makes room for a document of size bytes at once, so that appends up to
  // that size do not grow the buffer step by step. Only on an empty document
  // that may be appended to; false otherwise or when memory runs out.
  bool reserve(uint32_t size);
  bool isNull() const;   // no document (after a failed parse)
  bool isEmpty() const;  // no document or no element
  uint32_t size() const;

  // The document as an object (marker true): shared with the builder, so
  // later appends show through it, or a deep copy. A child builder always
  // hands out a copy of what it has written so far: its bytes belong to the
  // parent.
  BSONObject toObject(bool copy) const;
  BSONArray toArray(bool copy) const;

  bool appendBool(const std::string& key, bool value);
  bool appendInt32(const std::string& key, int32_t value);
  bool appendInt64(const std::string& key, int64_t value);
  bool appendDouble(const std::string& key, double value);
  bool appendString(const std::string& key, const std::string& value);
  bool appendString(const std::string& key, const char* pszValue);
  bool appendDocument(const std::string& key, const BSONObject& value);
  bool appendArray(const std::string& key, const BSONObject& value);
  bool appendValue(const std::string& key, const BSONValue& value);
  bool appendBinary(const std::string& key, uint8_t subtype, const uint8_t* pData, uint32_t length);
  // A native pointer as binary of kPointerSubtype (sizeof(void*) bytes).
  bool appendPointer(const std::string& key, const void* pointer);

  // Child documents. begin makes pChild write an embedded document (array)
  // under key into this builder's document; end closes it, after which the
  // child holds no document. Both return false for a null child, and end for
  // a child that is not the one open on this builder.
  bool beginDocument(const std::string& key, BSONBuilder* pChild);
  bool endDocument(BSONBuilder* pChild);
  bool beginArray(const std::string& key, BSONBuilder* pChild);
  bool endArray(BSONBuilder* pChild);

  // Replace the document. A failed fromJSON or fromData leaves the builder
  // without document; a failed readJSON leaves it unchanged.
  Status fromJSON(const char* pszJson);
  // Reads the first JSON document of a file, or of standard input for "-".
  Status readJSON(const std::string& path);
  // Copies raw BSON bytes; refuses a wrong length prefix, a missing final
  // NUL, elements that run past the document and nesting deeper than 100
  // levels.
  Status fromData(const uint8_t* pData, size_t length);
  Status fromObject(const BSONObject& object);

 protected:
  // Source text of the builder's failure statuses.
  std::string name;
  DocumentPtr doc;

 private:
  bool canAppend(const std::string& key) const;
  // The document to hand out: shared, or a copy (always for a child).
  DocumentPtr handOut(bool copy) const;
  bool appendEmbedded(const std::string& key, const BSONObject& value, bool array);
  bool beginChild(const std::string& key, BSONBuilder* pChild, bool array);
  bool endChild(BSONBuilder* pChild, bool array);

  // Takes a new empty document with spare child headers.
  void newBlock();

  // Header of the child open on this document; identity only, never read.
  const bson_t* openChild_ = nullptr;
  // The allocation that holds the spare child headers of the document (null
  // when it has none), and the nesting level this builder writes at.
  internal::DocumentBlock* block_ = nullptr;
  size_t depth_ = 0;
};

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONBUILDER_H_
