// Ordering and traversal of documents. Whole documents compare byte for byte
// (BSONObject operators: equal means same length and same bytes, so key
// order and integer widths count). Single values order by a type rank, then
// (for the operators) by key, then by BSONValue::compareValues, whose result
// depends on the first value's type. Tree walks use libbson's visitor tables
// through visitDocument; visitPreOrder and visitPostOrder are diagnostic
// hooks that report every document and array they pass.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONCOMPARE_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONCOMPARE_H_

#include <bson/bson.h>

#include "app/common/document/bsonobject.h"
#include "app/common/document/bsonvalue.h"

namespace quorvi {

// A visitor object: its first member is the libbson hook table. Larger
// visitors start with a BSONVisitor and carry their own state after it; the
// hooks receive the visitor object as their data pointer.
struct BSONVisitor {
  const bson_visitor_t* table;
};

// Walks the top-level elements of pDoc with the visitor's table. False when
// the document cannot be iterated; otherwise libbson's result (true when a
// hook stopped the walk).
bool visitDocument(const bson_t* pDoc, BSONVisitor* pVisitor);

// before/after hooks: report documents and arrays by key at information
// level and always let the walk continue.
bool visitPreOrder(const bson_iter_t* iter, const char* key, void* data);
bool visitPostOrder(const bson_iter_t* iter, const char* key, void* data);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONCOMPARE_H_
