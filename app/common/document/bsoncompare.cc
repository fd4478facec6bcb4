/*
 * Orders single values and whole documents, and starts libbson's visitor walks. The value
 * operators go through compare, where a type rank decides first and then the key's bytes; only
 * values that tie on both reach compareValues. A direct call of compareValues may mix types: it
 * then reads the second value in the manner of the first, so swapping the arguments can change
 * more than the sign. The object operators use no ranks and compare raw BSON.
 */
#include "app/common/document/bsoncompare.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "assets/lib/tesskit/xdebug.h"

namespace quorvi {

namespace {

// Three-way result of two ordered quantities: -1, 0 or 1.
template <typename T>
int threeWay(const T& x, const T& y) {
  if (x < y) return -1;
  return x != y ? 1 : 0;
}

// Byte order of two texts: memcmp over the shorter length, then the length
// difference.
int compareBytes(const std::string& s, const std::string& t) {
  // Lengths are explicit, so a zero byte inside a text is compared like any other. For "ab" and
  // "abc" the first two bytes tie and the lengths give 2 - 3 = -1.
  int c = std::memcmp(s.data(), t.data(), std::min(s.size(), t.size()));
  if (c != 0) return c;
  return static_cast<int>(s.size()) - static_cast<int>(t.size());
}

// bson_compare of two objects; an object without document counts as empty.
int compareDocuments(const BSONObject& a, const BSONObject& b) {
  // This document keeps its bytes inside the stack variable, so it needs no bson_destroy and lives
  // as long as the call.
  bson_t empty = BSON_INITIALIZER;
  const bson_t* x = a.isNull() ? &empty : a.document().get();
  const bson_t* y = b.isNull() ? &empty : b.document().get();
  return bson_compare(x, y);
}

bool visitHook(const bson_iter_t* iter, const char* key, const char* pszFormat) {
  bson_type_t t = bson_iter_type(iter);
  if (t == BSON_TYPE_DOCUMENT || t == BSON_TYPE_ARRAY) XDbgInfo(pszFormat, key);
  return false;
}

}  // namespace

// Types that share a rank, such as the three number types at 10, are told apart only by key and
// value. Decimal128's 0x13 is 19, which puts it between texts at 15 and documents at 20.
int BSONValue::typeRank() const {
  switch (type()) {
    case BSON_TYPE_EOD:
    case BSON_TYPE_UNDEFINED:
      return 0;
    case BSON_TYPE_NULL:
      return 5;
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
      return 10;
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL:
      return 15;
    case BSON_TYPE_DOCUMENT:
      return 20;
    case BSON_TYPE_ARRAY:
      return 25;
    case BSON_TYPE_BINARY:
      return 30;
    case BSON_TYPE_OID:
      return 35;
    case BSON_TYPE_BOOL:
      return 40;
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_TIMESTAMP:
      return 45;
    case BSON_TYPE_REGEX:
      return 50;
    case BSON_TYPE_DBPOINTER:
      return 55;
    case BSON_TYPE_CODE:
      return 60;
    case BSON_TYPE_CODEWSCOPE:
      return 65;
    case BSON_TYPE_DECIMAL128:
      return 0x13;
    case 0x14:
      return 0x14;
    default:
      return -1;
  }
}

int BSONValue::compareValues(const BSONValue& a, const BSONValue& b) {
  switch (a.type()) {
    case BSON_TYPE_EOD:
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_NULL:
    case BSON_TYPE_DECIMAL128:
    case 0x14:
      // Only the ranks count here: null against a number is 5 against 10, so -1, and two decimals
      // tie at 19. A call from compare has equal ranks already and therefore gets 0.
      return threeWay(a.typeRank(), b.typeRank());
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64: {
      // A NaN on either side is unordered and unequal: 1.
      double x = a.asDouble();
      double y = b.asDouble();
      if (x < y) return -1;
      return x == y ? 0 : 1;
    }
    case BSON_TYPE_UTF8:
      return compareBytes(a.asString(), b.asString());
    case BSON_TYPE_DOCUMENT:
      return compareDocuments(BSONObject(a, false), BSONObject(b, false));
    case BSON_TYPE_ARRAY:
      return compareDocuments(BSONArray(a, false), BSONArray(b, false));
    case BSON_TYPE_BOOL:
      // asBool converts, getBool does not: false against 7 is false against true, so -1, while
      // true against 7 passes this test and then differs from a plain false, so 1.
      if (!a.asBool() && b.asBool()) return -1;
      return a.getBool() != b.getBool() ? 1 : 0;
    case BSON_TYPE_DATE_TIME:
      // getTime counts whole seconds, so 1000 ms and 1999 ms are equal and 2000 ms is later.
      return threeWay(a.getTime(), b.getTime());
    default:
      // Types with no value order arrive here, and the first value is put first even against
      // itself.
      XDbgInfo("compareValues: bad type 0x%x", static_cast<unsigned>(a.type()));
      return -1;
  }
}

int BSONValue::compare(const BSONValue& other, bool withKey) const {
  // The difference itself is returned, for example 10 - 5 = 5 for a number against null, so
  // callers can rely on the sign only.
  int d = typeRank() - other.typeRank();
  if (d != 0) return d;
  if (withKey) {
    int k = compareBytes(key(), other.key());
    if (k != 0) return k;
  }
  return compareValues(*this, other);
}

bool BSONValue::operator==(const BSONValue& other) const { return compare(other, true) == 0; }
bool BSONValue::operator!=(const BSONValue& other) const { return compare(other, true) != 0; }
bool BSONValue::operator<(const BSONValue& other) const { return compare(other, true) < 0; }
bool BSONValue::operator<=(const BSONValue& other) const { return compare(other, true) <= 0; }
bool BSONValue::operator>(const BSONValue& other) const { return compare(other, true) > 0; }
bool BSONValue::operator>=(const BSONValue& other) const { return compare(other, true) >= 0; }

bool BSONObject::operator==(const BSONObject& other) const {
  bson_t empty = BSON_INITIALIZER;
  return bson_equal(isNull() ? &empty : doc.get(), other.isNull() ? &empty : other.doc.get());
}
bool BSONObject::operator!=(const BSONObject& other) const { return !(*this == other); }
bool BSONObject::operator<(const BSONObject& other) const {
  return compareDocuments(*this, other) < 0;
}
bool BSONObject::operator<=(const BSONObject& other) const {
  return compareDocuments(*this, other) <= 0;
}
bool BSONObject::operator>(const BSONObject& other) const {
  return compareDocuments(*this, other) > 0;
}
bool BSONObject::operator>=(const BSONObject& other) const {
  return compareDocuments(*this, other) >= 0;
}

bool visitDocument(const bson_t* pDoc, BSONVisitor* pVisitor) {
  bson_iter_t iter;
  if (pDoc == nullptr || pVisitor == nullptr || pVisitor->table == nullptr ||
      !bson_iter_init(&iter, pDoc)) {
    return false;
  }
  return bson_iter_visit_all(&iter, pVisitor->table, pVisitor);
}

bool visitPreOrder(const bson_iter_t* iter, const char* key, void* /*data*/) {
  return visitHook(iter, key, "visitPreOrder: '%s'");
}

bool visitPostOrder(const bson_iter_t* iter, const char* key, void* /*data*/) {
  return visitHook(iter, key, "visitPostOrder: '%s'");
}

}  // namespace quorvi
