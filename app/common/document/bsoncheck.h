// Whole-document checks on raw libbson documents: whether every nested
// document and array is well formed (libbson's own validation and iterators
// miss a sub-document without its closing 0 byte), whether array members
// carry their index as key, and whether two documents hold the same elements
// as far as their JSON text can tell them apart.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_

#include <bson/bson.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvi {
namespace internal {

// True when the document and every document and array inside it can be
// iterated to its end without error, each nested one ends with its 0 byte,
// and they nest at most maxDepth levels (the top level counts as one).
// Walks without recursion.
bool wellFormed(const bson_t* doc, size_t maxDepth);

// Empty when the members of every array inside the document (and of the
// document itself when rootIsArray: one read from a JSON array) have the
// keys "0", "1", ... in order; otherwise where the first one that does not
// stands: the keys down to the array, joined with dots, and the member's
// index ("list.2"). Walks without recursion.
std::string misnumberedArrayMember(const bson_t* doc, bool rootIsArray = false);

// The blanks JSON allows between tokens.
inline bool isJsonBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether JSON text starts with an array: its first byte that is no blank is
// '[' (libbson's reader takes a top-level array as a document keyed like
// one).
bool startsJsonArray(const uint8_t* text, size_t length);

// True when both documents hold the same keys in the same order with equal
// values. A 32-bit and a 64-bit integer of the same value count as equal
// (the JSON text form writes both as a plain number), and so do two NaNs.
bool sameDocument(const bson_t* a, const bson_t* b);

}  // namespace internal
}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONCHECK_H_
