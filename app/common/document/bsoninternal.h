// Internal helpers of the document model: libbson's header flags (not part
// of its public headers) and the checks that keep appends from tripping
// libbson's preconditions or reading bytes that the append moves.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONINTERNAL_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONINTERNAL_H_

#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvi {
namespace internal {

// bson_t::flags bits as libbson sets them.
constexpr uint32_t kFlagStatic = 2;    // the header is not heap memory
constexpr uint32_t kFlagReadOnly = 4;  // bytes belong to someone else
constexpr uint32_t kFlagChild = 8;     // writes into its parent's bytes
constexpr uint32_t kFlagInChild = 16;  // a child document is open on it

// No document, or one without elements.
inline bool isEmptyDocument(const bson_t* doc) {
  return doc == nullptr || doc->len <= 5 || bson_get_data(doc)[4] == 0;
}

// Whether elements may be appended now: a document exists, is not a
// read-only view, and has no child open (libbson aborts on either).
inline bool canAppend(const bson_t* doc) {
  return doc != nullptr && (doc->flags & (kFlagReadOnly | kFlagInChild)) == 0;
}

// Whether [p, p + n) lies within the document's bytes, so that an append to
// the document may move the source away while it is being copied.
inline bool overlaps(const bson_t* doc, const void* p, size_t n) {
  if (doc == nullptr || p == nullptr) return false;
  uintptr_t start = reinterpret_cast<uintptr_t>(bson_get_data(doc));
  uintptr_t end = start + doc->len;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a < end && a + n > start;
}

// The allocation behind a builder's document: the document's header (the
// block itself) and spare headers for the child documents written into it,
// one per nesting level as deep as kChildHeaders, all freed with the
// document. A shared pointer to the block converts to a DocumentPtr without
// touching the count. The block keeps the alignment libbson declares for its
// headers (the struct tag alone does not carry it).
struct alignas(alignof(bson_t)) DocumentBlock : _bson_t {
  static constexpr size_t kChildHeaders = 2;
  bson_t children[kChildHeaders];
  DocumentBlock() { bson_init(this); }
  ~DocumentBlock() { bson_destroy(this); }
  DocumentBlock(const DocumentBlock&) = delete;
  DocumentBlock& operator=(const DocumentBlock&) = delete;
};

// A new empty document in a DocumentBlock, which *pBlock then names; the
// block lives as long as the returned pointer or any pointer sharing it.
std::shared_ptr<struct _bson_t> newDocumentBlock(DocumentBlock** pBlock);

// Keys go to libbson with their length. A key with an embedded NUL, which
// would end the stored key early, libbson refuses itself (it scans every
// key it is given a length for), so only the length is checked here.
inline bool validKey(const std::string& key) { return key.size() <= INT32_MAX; }

}  // namespace internal
}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONINTERNAL_H_
