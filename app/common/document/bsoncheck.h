// Whole-document checks on raw libbson documents: whether every nested
// document and array is well formed (libbson's own validation and iterators
// miss a sub-document without its closing 0 byte), and whether two documents
// hold the same elements as far as their JSON text can tell them apart.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_

#include <bson/bson.h>

#include <cstddef>

namespace quorvi {
namespace internal {

// True when the document and every document and array inside it can be
// iterated to its end without error, each nested one ends with its 0 byte,
// and they nest at most maxDepth levels (the top level counts as one).
// Walks without recursion.
bool wellFormed(const bson_t* doc, size_t maxDepth);

// True when both documents hold the same keys in the same order with equal
// values. A 32-bit and a 64-bit integer of the same value count as equal
// (the JSON text form writes both as a plain number), and so do two NaNs.
bool sameDocument(const bson_t* a, const bson_t* b);

}  // namespace internal
}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_
