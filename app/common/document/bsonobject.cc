/*
 * Implements reading, copying and appending for BSON documents held through a shared pointer. Path
 * lookups go through findPath, which get wraps into a value that the typed getters then test for
 * their own type. Sub-documents pass through subDocument and become either independent copies or
 * views that borrow the source's bytes, so a view is usable only while those bytes stay alive and
 * in place. clone, without and replace build a new document, while append and assignCopy may write
 * into the held one and therefore first check that it is writable. The getValue functions at the
 * end are more lenient readers built on has and get.
 */
#include "app/common/document/bsonobject.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "app/common/document/bsoncheck.h"
#include "app/common/document/bsoninternal.h"
#include "assets/lib/qstd/qformat.h"

namespace quorvi {

namespace {

// Walks a dotted path from the top of the document. Each part must be
// non-empty and equal (byte for byte) to a key of the current level; every
// part but the last must name a document or an array.
bool findPath(const bson_t* doc, const std::string& path, bson_iter_t* out) {
  // The iterator moves only forward, so a level is searched once and the first equal key decides.
  // If that element is a scalar and the path goes on, the lookup fails even when a later duplicate
  // of the key is a document.
  bson_iter_t it;
  if (doc == nullptr || !bson_iter_init(&it, doc)) return false;
  size_t start = 0;
  for (;;) {
    // For "items.12" the first pass has start 0, dot 5 and len 5; the second has start 6, no dot,
    // end 8 and len 2. A trailing dot, as in "a.", leaves start equal to the path's size, so len
    // is 0 and the lookup fails.
    size_t dot = path.find('.', start);
    size_t end = dot == std::string::npos ? path.size() : dot;
    size_t len = end - start;
    if (len == 0) return false;
    bool found = false;
    while (bson_iter_next(&it)) {
      // Comparing lengths first rules out keys that merely begin with the part, and keeps memcmp
      // from reading past the end of a shorter key.
      if (bson_iter_key_len(&it) == len &&
          std::memcmp(bson_iter_key(&it), path.data() + start, len) == 0) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    if (dot == std::string::npos) {
      *out = it;
      return true;
    }
    bson_type_t t = bson_iter_type(&it);
    bson_iter_t child;
    if ((t != BSON_TYPE_DOCUMENT && t != BSON_TYPE_ARRAY) || !bson_iter_recurse(&it, &child)) {
      return false;
    }
    it = child;
    start = dot + 1;
  }
}

// The embedded document of a value of the wanted type: a copy of its bytes,
// or a read-only view onto them. A value of another type gives no document
// (copy) or a new empty one (view).
DocumentPtr subDocument(const BSONValue& value, bson_type_t want, bool copy) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (value.type() == want) {
    const bson_iter_t& it = value.iterator();
    if (want == BSON_TYPE_ARRAY) {
      bson_iter_array(&it, &length, &bytes);
    } else {
      bson_iter_document(&it, &length, &bytes);
    }
  }
  // viewDocument gets only a pointer and a length, so the view cannot share ownership of the
  // source document. Whoever keeps the view must keep the source alive and must not append to it
  // meanwhile.
  return copy ? copyDocument(bytes, length) : viewDocument(bytes, length);
}

// A new document with the top-level elements of src in their order; those
// whose key equals key are dropped, or replaced by the replacement's value
// when one is given.
DocumentPtr copyTopLevel(const bson_t* src, const std::string& key, const BSONValue* replacement) {
  // The key is compared literally, not as a path, and each match is handled: replacing a with 9 in
  // {a:1, b:2, a:3} gives {a:9, b:2, a:9}, and dropping a gives {b:2}. Without a match nothing is
  // added, so a replacement never introduces a new key.
  DocumentPtr doc = newDocument();
  bson_t* out = doc.get();
  bson_iter_t it;
  if (bson_iter_init(&it, src)) {
    while (bson_iter_next(&it)) {
      bool match = bson_iter_key_len(&it) == key.size() &&
                   std::memcmp(bson_iter_key(&it), key.data(), key.size()) == 0;
      if (!match) {
        // A null key makes libbson reuse the key the iterator stands on.
        bson_append_iter(out, nullptr, 0, &it);
      } else if (replacement != nullptr) {
        // bson_iter_value needs a non-const iterator, hence the local copy. It is taken afresh for
        // each match.
        bson_iter_t value = replacement->iterator();
        bson_append_value(out, key.data(), static_cast<int>(key.size()), bson_iter_value(&value));
      }
    }
  }
  return doc;
}

}  // namespace

BSONObject::BSONObject() : marker_(true) {}

BSONObject::BSONObject(DocumentPtr d, bool marker) : doc(std::move(d)), marker_(marker) {}

// marker_ ends up true for a view and false for a copy.
BSONObject::BSONObject(const BSONValue& value, bool copy)
    : doc(subDocument(value, BSON_TYPE_DOCUMENT, copy)), marker_(!copy) {}

BSONObject::~BSONObject() = default;

void BSONObject::assignCopy(const BSONValue& value) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bson_t source;
  // Reusing the buffer changes the bytes for every holder, so it is done only when this object is
  // the sole one. Without a document use_count is 0, and a read-only view fails canAppend; both
  // take the fallback at the end.
  if (value.type() == BSON_TYPE_DOCUMENT && doc.use_count() == 1 &&
      internal::canAppend(doc.get())) {
    const bson_iter_t& it = value.iterator();
    bson_iter_document(&it, &length, &bytes);
    // These checks must come before bson_reinit, which discards the current contents. If value
    // pointed into this same document, its bytes would be overwritten while still being read.
    if (bytes != nullptr && !internal::overlaps(doc.get(), bytes, length) &&
        bson_init_static(&source, bytes, length)) {
      // bson_reinit empties the document but keeps its allocation. Should the concat then fail,
      // the source bytes are still intact, because they do not overlap, and the fallback can copy
      // them again.
      bson_reinit(doc.get());
      if (bson_concat(doc.get(), &source)) {
        marker_ = false;
        return;
      }
    }
  }
  *this = BSONObject(value, true);
}

int BSONObject::type() const { return BSON_TYPE_DOCUMENT; }

bool BSONObject::isEmpty() const { return internal::isEmptyDocument(doc.get()); }

bool BSONObject::isNull() const { return !doc; }

uint32_t BSONObject::count() const { return isEmpty() ? 0 : bson_count_keys(doc.get()); }

// Gives 0 for an existing empty document although it occupies 5 bytes. Code that needs the real
// byte length, such as clone and append, reads doc->len instead.
uint32_t BSONObject::size() const { return isEmpty() ? 0 : doc->len; }

const uint8_t* BSONObject::data() const { return doc ? bson_get_data(doc.get()) : nullptr; }

bool BSONObject::has(const std::string& path) const {
  bson_iter_t it;
  return !isEmpty() && findPath(doc.get(), path, &it);
}

// The typed getters do not test for a missing path themselves. They depend on the value returned
// here for one having a type that matches none of theirs.
BSONValue BSONObject::get(const std::string& path) const {
  bson_iter_t it;
  if (isEmpty() || !findPath(doc.get(), path, &it)) return BSONValue(true);
  return BSONValue(it, true);
}

BSONPair BSONObject::begin() const {
  bson_iter_t it;
  if (!doc || !bson_iter_init(&it, doc.get())) return end();
  // bson_iter_init leaves the iterator before the first element, so the pair is advanced once. Do
  // not append to the document while iterating, since that may move the bytes the iterator reads.
  BSONPair first(it);
  return ++first;
}

BSONPair BSONObject::end() const { return BSONPair(true); }

void BSONObject::clear() {
  // Drops only this object's reference; other holders keep the document. An existing document
  // without elements is kept, so isNull stays false for it.
  if (!isEmpty()) doc.reset();
}

bool BSONObject::getBool(const std::string& path, bool def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_BOOL ? v.getBool() : def;
}

// No conversion takes place: a 64-bit 5 yields the default here, whereas getValue for an int
// accepts it.
int32_t BSONObject::getInt32(const std::string& path, int32_t def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_INT32 ? v.getInt32() : def;
}

int64_t BSONObject::getInt64(const std::string& path, int64_t def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_INT64 ? v.getInt64() : def;
}

double BSONObject::getDouble(const std::string& path, double def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_DOUBLE ? v.getDouble() : def;
}

time_t BSONObject::getTime(const std::string& path, time_t def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_DATE_TIME ? v.getTime() : def;
}

const char* BSONObject::getString(const std::string& path, const char* def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_UTF8 ? v.getString() : def;
}

std::string BSONObject::getString(const std::string& path, const std::string& def) const {
  BSONValue v = get(path);
  return v.type() == BSON_TYPE_UTF8 ? v.asString() : def;
}

// The default covers missing paths and other types, bools included. Text that is not a number
// still gives the result of asDouble, not the default.
double BSONObject::getNumber(const std::string& path, double def) const {
  BSONValue v = get(path);
  switch (v.type()) {
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_UTF8:
      return v.asDouble();
    default:
      return def;
  }
}

const uint8_t* BSONObject::getBinary(const std::string& path, uint8_t* pSubtype,
                                     uint32_t* pLength) const {
  return get(path).getBinary(pSubtype, pLength);
}

void* BSONObject::getPointer(const std::string& path) const { return get(path).getPointer(); }

BSONObject BSONObject::getObject(const std::string& path, bool copy) const {
  BSONValue v = get(path);
  // Testing the type first makes a mismatch give an object without document in both modes; the
  // view constructor alone would give a new empty document.
  if (v.type() != BSON_TYPE_DOCUMENT) return BSONObject();
  return BSONObject(v, copy);
}

BSONArray BSONObject::getArray(const std::string& path, bool copy) const {
  BSONValue v = get(path);
  if (v.type() != BSON_TYPE_ARRAY) return BSONArray();
  return BSONArray(v, copy);
}

// The marker is carried over, so a clone of a view still has it set although it owns its bytes.
// The result is a plain BSONObject even when called on a BSONArray.
BSONObject BSONObject::clone() const {
  if (!doc) return BSONObject(nullptr, marker_);
  return BSONObject(copyDocument(bson_get_data(doc.get()), doc->len), marker_);
}

BSONObject BSONObject::without(const std::string& key) const {
  if (!doc) return BSONObject(nullptr, marker_);
  return BSONObject(copyTopLevel(doc.get(), key, nullptr), marker_);
}

BSONObject BSONObject::replace(const BSONValue& pair) const {
  if (!doc) return BSONObject(nullptr, marker_);
  // A pair without element has nothing to put in.
  if (pair.isNull()) return clone();
  return BSONObject(copyTopLevel(doc.get(), pair.key(), &pair), marker_);
}

// Keys are not checked for duplicates: after appending {a:2} to {a:1} both elements are stored,
// and get("a") still finds 1. Array index keys are not renumbered either.
bool BSONObject::append(const BSONObject& other) {
  if (!internal::canAppend(doc.get())) return false;
  if (!other.doc) return true;
  // Appending bytes of this very document (itself or a view into it) would
  // read them after the append moved them: append a copy instead.
  if (internal::overlaps(doc.get(), other.data(), other.doc->len)) {
    DocumentPtr copy = copyDocument(other.data(), other.doc->len);
    return bson_concat(doc.get(), copy.get());
  }
  return bson_concat(doc.get(), other.doc.get());
}

std::string BSONObject::toJSON() const {
  if (!doc) return "{ }";
  size_t length = 0;
  char* text = bson_as_json(doc.get(), &length);
  if (text == nullptr) return std::string();
  std::string out(text, length);
  // The text was allocated by libbson, so it has to go back through bson_free, after it has been
  // copied.
  bson_free(text);
  return out;
}

Status BSONObject::validate() const {
  if (!doc) return Status::Failed("BSONObject", "no document");
  size_t offset = 0;
  // The last flag lets strings contain embedded NULs while the rest of the UTF-8 check stays in
  // force.
  const bson_validate_flags_t flags =
      static_cast<bson_validate_flags_t>(BSON_VALIDATE_UTF8 | BSON_VALIDATE_DOLLAR_KEYS |
                                         BSON_VALIDATE_DOT_KEYS | BSON_VALIDATE_UTF8_ALLOW_NULL);
  // libbson's validation passes a sub-document without its final NUL, which
  // its JSON writer then cannot read; such a document is not valid either.
  if (bson_validate(doc.get(), flags, &offset) &&
      internal::wellFormed(doc.get(), std::numeric_limits<size_t>::max()))
    return Status::OK();
  std::string detail =
      qstd::formatString("BSON is invalid at offset 0x%x.\n", static_cast<unsigned>(offset));
  return Status::Failed("BSONObject", detail.c_str());
}

// The opening and closing parts each bring their own space, so an empty or absent document gives
// two spaces between the brackets, unlike the "{ }" of toJSON.
std::string BSONObject::textForm(bool isArray, bool showKeys, bool recurse) const {
  std::string out = isArray ? "[ " : "{ ";
  if (!isEmpty()) {
    bool inArray = showKeys && isArray;
    bool first = true;
    for (BSONPair p = begin(); p != end(); ++p) {
      if (!first) out += ", ";
      first = false;
      out += p.toString(showKeys, recurse, inArray);
    }
  }
  out += isArray ? " ]" : " }";
  return out;
}

std::string BSONObject::toString(bool showKeys, bool recurse) const {
  return textForm(false, showKeys, recurse);
}

BSONArray::BSONArray() : BSONObject() {}

BSONArray::BSONArray(DocumentPtr d, bool marker) : BSONObject(std::move(d), marker) {}

// The base constructor taking a value accepts only documents, so the array bytes are fetched here
// and handed over as a finished pointer.
BSONArray::BSONArray(const BSONValue& value, bool copy)
    : BSONObject(subDocument(value, BSON_TYPE_ARRAY, copy), !copy) {}

BSONArray::~BSONArray() = default;

int BSONArray::type() const { return BSON_TYPE_ARRAY; }

std::string BSONArray::toString(bool showKeys, bool recurse) const {
  return textForm(true, showKeys, recurse);
}

namespace {

// Integers: 32-bit and 64-bit integers are cut to 32 bits of the target's
// signedness, then to the target's width; bools give 0 or 1. The 32-bit step
// keeps long and unsigned long at the width they have on the device.
template <typename T>
bool getInteger(T& out, const std::string& path, const BSONObject& obj) {
  if (!obj.has(path)) return false;
  using Narrow = typename std::conditional<std::is_signed<T>::value, int32_t, uint32_t>::type;
  BSONValue v = obj.get(path);
  switch (v.type()) {
    case BSON_TYPE_INT64:
      // A 64-bit 4294967301 becomes 5. A stored 70000 read into a short passes the 32-bit step
      // unchanged and then becomes 4464, and -1 read into an unsigned long gives 4294967295 even
      // where that type has 64 bits.
      out = static_cast<T>(static_cast<Narrow>(v.getInt64()));
      return true;
    case BSON_TYPE_INT32:
      out = static_cast<T>(static_cast<Narrow>(v.getInt32()));
      return true;
    case BSON_TYPE_BOOL:
      out = v.getBool() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

template <typename T>
bool getSubDocument(T& out, bson_type_t want, const std::string& path, const BSONObject& obj,
                    bool nonEmpty) {
  if (!obj.has(path)) return false;
  BSONValue v = obj.get(path);
  if (v.type() != want) return false;
  // out is replaced before the nonEmpty test, so a false result for an empty sub-document still
  // leaves out as a view of it. The view borrows the bytes of obj.
  out = T(v, false);
  return nonEmpty ? !out.isEmpty() : true;
}

}  // namespace

bool getValue(int& out, const std::string& path, const BSONObject& obj) {
  return getInteger(out, path, obj);
}
bool getValue(short& out, const std::string& path, const BSONObject& obj) {
  return getInteger(out, path, obj);
}
bool getValue(long& out, const std::string& path, const BSONObject& obj) {
  return getInteger(out, path, obj);
}
bool getValue(unsigned short& out, const std::string& path, const BSONObject& obj) {
  return getInteger(out, path, obj);
}
bool getValue(unsigned long& out, const std::string& path, const BSONObject& obj) {
  return getInteger(out, path, obj);
}

// Succeeds whenever the path exists, whatever the element's type, so true does not prove that a
// number was stored.
bool getValue(double& out, const std::string& path, const BSONObject& obj) {
  if (!obj.has(path)) return false;
  out = obj.get(path).asDouble();
  return true;
}

bool getValue(std::string& out, const std::string& path, const BSONObject& obj, bool nonEmpty) {
  if (!obj.has(path)) return false;
  BSONValue v = obj.get(path);
  // As with sub-documents, out is already overwritten when nonEmpty turns an empty text into
  // false.
  out = v.type() == BSON_TYPE_UTF8 ? v.asString() : v.toString(false, false);
  return nonEmpty ? !out.empty() : true;
}

bool getValue(BSONObject& out, const std::string& path, const BSONObject& obj, bool nonEmpty) {
  return getSubDocument(out, BSON_TYPE_DOCUMENT, path, obj, nonEmpty);
}

bool getValue(BSONArray& out, const std::string& path, const BSONObject& obj, bool nonEmpty) {
  return getSubDocument(out, BSON_TYPE_ARRAY, path, obj, nonEmpty);
}

}  // namespace quorvi
