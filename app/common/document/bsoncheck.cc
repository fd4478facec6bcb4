#include "app/common/document/bsoncheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvi {
namespace internal {

namespace {

// bson_iter_t is over-aligned; the wrapper carries that to the vector's
// allocations.
struct alignas(alignof(bson_iter_t)) Iter {
  bson_iter_t it;
};

bool isContainer(bson_type_t t) { return t == BSON_TYPE_DOCUMENT || t == BSON_TYPE_ARRAY; }

// The nested document or array under the iterator, as libbson's readers
// (the JSON writer among them) take it: its bytes must end with 0.
bool childWellFormed(const bson_iter_t* it) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (bson_iter_type(it) == BSON_TYPE_DOCUMENT) bson_iter_document(it, &length, &data);
  else bson_iter_array(it, &length, &data);
  bson_t child;
  return data != nullptr && bson_init_static(&child, data, length);
}

bool isInteger(bson_type_t t) { return t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64; }

int64_t integerOf(const bson_iter_t* it) {
  return bson_iter_type(it) == BSON_TYPE_INT32 ? bson_iter_int32(it) : bson_iter_int64(it);
}

// Two non-container values of the same type, compared by their bytes: each
// is copied under an empty key into a one-element document.
bool sameLeaf(const bson_iter_t* a, const bson_iter_t* b) {
  if (bson_iter_type(a) == BSON_TYPE_DOUBLE) {
    const double x = bson_iter_double(a);
    const double y = bson_iter_double(b);
    if (std::isnan(x) && std::isnan(y)) return true;
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  bson_t one;
  bson_t two;
  bson_init(&one);
  bson_init(&two);
  const bool copied = bson_append_iter(&one, "", 0, a) && bson_append_iter(&two, "", 0, b);
  const bool same = copied && bson_equal(&one, &two);
  bson_destroy(&one);
  bson_destroy(&two);
  return same;
}

}  // namespace

bool wellFormed(const bson_t* doc, size_t maxDepth) {
  if (doc == nullptr) return false;
  std::vector<Iter> stack(1);
  if (!bson_iter_init(&stack.back().it, doc)) return false;
  while (!stack.empty()) {
    bson_iter_t* top = &stack.back().it;
    if (!bson_iter_next(top)) {
      // libbson ends the walk the same way at the end and at a corrupt
      // element; only the error offset tells them apart.
      if (top->err_off != 0) return false;
      stack.pop_back();
      continue;
    }
    if (!isContainer(bson_iter_type(top))) continue;
    Iter child;
    if (stack.size() >= maxDepth || !childWellFormed(top) || !bson_iter_recurse(top, &child.it))
      return false;
    stack.push_back(child);
  }
  return true;
}

std::string misnumberedArrayMember(const bson_t* doc, bool rootIsArray) {
  if (doc == nullptr) return std::string();
  // One level of the walk: its iterator, the path that leads to it, and for
  // an array the index its next member must carry.
  struct Level {
    Iter it;
    std::string path;
    bool array = false;
    uint32_t next = 0;
  };
  std::vector<Level> stack(1);
  if (!bson_iter_init(&stack.back().it.it, doc)) return std::string();
  stack.back().array = rootIsArray;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (!bson_iter_next(&top.it.it)) {
      stack.pop_back();
      continue;
    }
    const std::string index = std::to_string(top.next);
    const std::string here = top.array ? index : std::string(bson_iter_key(&top.it.it));
    const std::string path = top.path.empty() ? here : top.path + "." + here;
    if (top.array) {
      if (bson_iter_key_len(&top.it.it) != index.size() ||
          std::memcmp(bson_iter_key(&top.it.it), index.data(), index.size()) != 0) {
        return path;
      }
      ++top.next;
    }
    const bson_type_t type = bson_iter_type(&top.it.it);
    if (!isContainer(type)) continue;
    Level child;
    if (!bson_iter_recurse(&top.it.it, &child.it.it)) continue;
    child.path = path;
    child.array = type == BSON_TYPE_ARRAY;
    stack.push_back(std::move(child));  // top is not used past this point
  }
  return std::string();
}

bool startsJsonArray(const uint8_t* text, size_t length) {
  size_t i = 0;
  while (i < length && isJsonBlank(text[i])) ++i;
  return i < length && text[i] == '[';
}

bool sameDocument(const bson_t* a, const bson_t* b) {
  if (a == nullptr || b == nullptr) return a == b;
  std::vector<Iter> left(1);
  std::vector<Iter> right(1);
  if (!bson_iter_init(&left.back().it, a) || !bson_iter_init(&right.back().it, b)) return false;
  while (!left.empty()) {
    bson_iter_t* x = &left.back().it;
    bson_iter_t* y = &right.back().it;
    const bool moreX = bson_iter_next(x);
    const bool moreY = bson_iter_next(y);
    if (moreX != moreY) return false;
    if (!moreX) {
      left.pop_back();
      right.pop_back();
      continue;
    }
    if (bson_iter_key_len(x) != bson_iter_key_len(y) ||
        std::memcmp(bson_iter_key(x), bson_iter_key(y), bson_iter_key_len(x)) != 0)
      return false;
    const bson_type_t tx = bson_iter_type(x);
    const bson_type_t ty = bson_iter_type(y);
    if (isInteger(tx) && isInteger(ty)) {
      if (integerOf(x) != integerOf(y)) return false;
      continue;
    }
    if (tx != ty) return false;
    if (!isContainer(tx)) {
      if (!sameLeaf(x, y)) return false;
      continue;
    }
    Iter cx;
    Iter cy;
    if (!bson_iter_recurse(x, &cx.it) || !bson_iter_recurse(y, &cy.it)) return false;
    left.push_back(cx);
    right.push_back(cy);
  }
  return true;
}

}  // namespace internal
}  // namespace quorvi
