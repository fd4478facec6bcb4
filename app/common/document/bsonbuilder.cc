#include "app/common/document/bsonbuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "app/common/document/bsoncheck.h"
#include "app/common/document/bsoninternal.h"

namespace quorvi {

namespace {

int keyLength(const std::string& key) { return static_cast<int>(key.size()); }

// Deepest nesting taken from raw bytes: what libbson's JSON reader accepts,
// and shallow enough for the recursive walks (validation, text forms) that
// read the document later.
constexpr size_t kMaxDepth = 100;

// Input of the JSON reader: a descriptor, noting whether anything but JSON
// blanks came through and whether reading failed.
struct JsonSource {
  int fd = -1;
  bool owned = false;
  bool content = false;
  bool failed = false;
  uint8_t first = 0;  // the first byte that is no blank

  static ssize_t read(void* handle, uint8_t* buf, size_t count) {
    JsonSource* self = static_cast<JsonSource*>(handle);
    ssize_t n;
    do {
      n = ::read(self->fd, buf, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) self->failed = true;
    for (ssize_t i = 0; i < n && !self->content; ++i) {
      self->content = !internal::isJsonBlank(buf[i]);
      if (self->content) self->first = buf[i];
    }
    return n;
  }

  static void destroy(void* handle) {
    JsonSource* self = static_cast<JsonSource*>(handle);
    if (self->owned && self->fd >= 0) ::close(self->fd);
    self->fd = -1;
  }
};

// libbson's JSON reader (1.23) writes an uninitialised byte as the key of
// an array member given in some extended forms ($code, $code with $scope,
// $dbPointer): a parsed document is only taken when every array member is
// keyed by its index, the members of a top-level JSON array (which the
// reader takes as a document) among them. Empty when it is; the reason
// otherwise.
std::string misnumberedArrayReason(const bson_t* doc, bool rootIsArray) {
  const std::string where = internal::misnumberedArrayMember(doc, rootIsArray);
  if (where.empty()) return where;
  return "array member " + where + " is not keyed by its index";
}

}  // namespace

BSONBuilder::BSONBuilder() : name("bsonBuilder") { newBlock(); }

BSONBuilder::BSONBuilder(NoDocument) : name("bsonBuilder") {}

BSONBuilder::~BSONBuilder() = default;

void BSONBuilder::newBlock() {
  doc = internal::newDocumentBlock(&block_);
  depth_ = 0;
  openChild_ = nullptr;
}

void BSONBuilder::reset() { newBlock(); }

bool BSONBuilder::reserve(uint32_t size) {
  bson_t* d = doc.get();
  if (!internal::canAppend(d) || d->len != 5) return false;
  if (size <= d->len) return true;
  // libbson makes the room by taking the whole size as the document's
  // length; starting over keeps the buffer and empties the document again.
  if (bson_reserve_buffer(d, size) == nullptr) return false;
  bson_reinit(d);
  return true;
}

bool BSONBuilder::isNull() const { return !doc; }

bool BSONBuilder::isEmpty() const { return internal::isEmptyDocument(doc.get()); }

uint32_t BSONBuilder::size() const { return isEmpty() ? 0 : doc->len; }

DocumentPtr BSONBuilder::handOut(bool copy) const {
  // A child's header lives in (or points into) its parent's bytes, which
  // move with the parent's appends, are rewritten by the next sibling and go
  // with the parent: what it shows is only ever handed out as a copy.
  if (copy || (doc->flags & internal::kFlagChild) != 0) {
    return copyDocument(bson_get_data(doc.get()), doc->len);
  }
  return doc;
}

BSONObject BSONBuilder::toObject(bool copy) const {
  if (!doc) return BSONObject();
  return BSONObject(handOut(copy), true);
}

BSONArray BSONBuilder::toArray(bool copy) const {
  if (!doc) return BSONArray();
  return BSONArray(handOut(copy), true);
}

bool BSONBuilder::canAppend(const std::string& key) const {
  return internal::canAppend(doc.get()) && internal::validKey(key);
}

bool BSONBuilder::appendBool(const std::string& key, bool value) {
  return canAppend(key) && bson_append_bool(doc.get(), key.data(), keyLength(key), value);
}

bool BSONBuilder::appendInt32(const std::string& key, int32_t value) {
  return canAppend(key) && bson_append_int32(doc.get(), key.data(), keyLength(key), value);
}

bool BSONBuilder::appendInt64(const std::string& key, int64_t value) {
  return canAppend(key) && bson_append_int64(doc.get(), key.data(), keyLength(key), value);
}

bool BSONBuilder::appendDouble(const std::string& key, double value) {
  return canAppend(key) && bson_append_double(doc.get(), key.data(), keyLength(key), value);
}

bool BSONBuilder::appendString(const std::string& key, const std::string& value) {
  if (!canAppend(key) || value.size() > static_cast<size_t>(INT_MAX)) return false;
  if (internal::overlaps(doc.get(), value.data(), value.size())) {
    return appendString(key, std::string(value));
  }
  return bson_append_utf8(doc.get(), key.data(), keyLength(key), value.data(),
                          static_cast<int>(value.size()));
}

bool BSONBuilder::appendString(const std::string& key, const char* pszValue) {
  if (pszValue == nullptr) return false;
  const size_t n = std::strlen(pszValue);
  // A text read from this very document (getString) must be copied first.
  if (!canAppend(key) || n > static_cast<size_t>(INT_MAX) ||
      internal::overlaps(doc.get(), pszValue, n + 1)) {
    return appendString(key, std::string(pszValue, n));
  }
  return bson_append_utf8(doc.get(), key.data(), keyLength(key), pszValue, static_cast<int>(n));
}

bool BSONBuilder::appendEmbedded(const std::string& key, const BSONObject& value, bool array) {
  const bson_t* src = value.document().get();
  if (!canAppend(key) || src == nullptr) return false;
  // A document read from this builder's own bytes is copied first: the
  // append may move them.
  if (internal::overlaps(doc.get(), bson_get_data(src), src->len)) {
    return appendEmbedded(key, value.clone(), array);
  }
  return array ? bson_append_array(doc.get(), key.data(), keyLength(key), src)
               : bson_append_document(doc.get(), key.data(), keyLength(key), src);
}

bool BSONBuilder::appendDocument(const std::string& key, const BSONObject& value) {
  return appendEmbedded(key, value, false);
}

bool BSONBuilder::appendArray(const std::string& key, const BSONObject& value) {
  return appendEmbedded(key, value, true);
}

bool BSONBuilder::appendValue(const std::string& key, const BSONValue& value) {
  if (!canAppend(key) || value.isNull()) return false;
  bson_iter_t it = value.iterator();
  const bson_value_t* v = bson_iter_value(&it);
  if (!internal::overlaps(doc.get(), it.raw, it.len)) {
    return bson_append_value(doc.get(), key.data(), keyLength(key), v);
  }
  // The value lives in this document, which the append may move.
  bson_value_t copy;
  bson_value_copy(v, &copy);
  bool ok = bson_append_value(doc.get(), key.data(), keyLength(key), &copy);
  bson_value_destroy(&copy);
  return ok;
}

bool BSONBuilder::appendBinary(const std::string& key, uint8_t subtype, const uint8_t* pData,
                               uint32_t length) {
  if (!canAppend(key) || (pData == nullptr && length > 0)) return false;
  if (internal::overlaps(doc.get(), pData, length)) {
    std::vector<uint8_t> copy(pData, pData + length);
    return appendBinary(key, subtype, copy.data(), length);
  }
  static const uint8_t kNone = 0;
  return bson_append_binary(doc.get(), key.data(), keyLength(key),
                            static_cast<bson_subtype_t>(subtype), pData ? pData : &kNone, length);
}

bool BSONBuilder::appendPointer(const std::string& key, const void* pointer) {
  uint8_t bytes[sizeof(pointer)];
  std::memcpy(bytes, &pointer, sizeof(pointer));
  return appendBinary(key, kPointerSubtype, bytes, sizeof(bytes));
}

bool BSONBuilder::beginChild(const std::string& key, BSONBuilder* pChild, bool array) {
  // The child must not be this builder: taking its document would free the
  // buffer the child writes into.
  if (pChild == nullptr || pChild == this || !canAppend(key)) return false;
  // The child's header: a spare one of this document's allocation, which
  // the child holds without a share (it is ended before this builder goes),
  // or a header of its own.
  const bool spare = block_ != nullptr && depth_ < internal::DocumentBlock::kChildHeaders;
  DocumentPtr header =
      spare ? DocumentPtr(DocumentPtr(), &block_->children[depth_]) : shareDocument(bson_new());
  bool ok = array ? bson_append_array_begin(doc.get(), key.data(), keyLength(key), header.get())
                  : bson_append_document_begin(doc.get(), key.data(), keyLength(key), header.get());
  if (!ok) return false;
  pChild->doc = std::move(header);
  pChild->openChild_ = nullptr;
  pChild->block_ = spare ? block_ : nullptr;
  pChild->depth_ = depth_ + 1;
  openChild_ = pChild->doc.get();
  return true;
}

bool BSONBuilder::endChild(BSONBuilder* pChild, bool array) {
  if (pChild == nullptr || openChild_ == nullptr || pChild->doc.get() != openChild_) return false;
  bson_t* child = pChild->doc.get();
  // A grandchild still open on the child must be ended first.
  if (child->flags & internal::kFlagInChild) return false;
  bool ok =
      array ? bson_append_array_end(doc.get(), child) : bson_append_document_end(doc.get(), child);
  // The child's header still points into this document's buffer; dropping it
  // keeps later appends to the child from writing over this document.
  pChild->doc.reset();
  pChild->block_ = nullptr;
  openChild_ = nullptr;
  return ok;
}

bool BSONBuilder::beginDocument(const std::string& key, BSONBuilder* pChild) {
  return beginChild(key, pChild, false);
}

bool BSONBuilder::endDocument(BSONBuilder* pChild) { return endChild(pChild, false); }

bool BSONBuilder::beginArray(const std::string& key, BSONBuilder* pChild) {
  return beginChild(key, pChild, true);
}

bool BSONBuilder::endArray(BSONBuilder* pChild) { return endChild(pChild, true); }

Status BSONBuilder::fromJSON(const char* pszJson) {
  if (pszJson == nullptr) return Status::InvalidArgument("fromJSON", "text pointer");
  bson_error_t error;
  std::memset(&error, 0, sizeof(error));
  openChild_ = nullptr;
  block_ = nullptr;
  doc = shareDocument(bson_new_from_json(reinterpret_cast<const uint8_t*>(pszJson), -1, &error));
  if (!doc) return Status::Failed(error.message);
  const std::string misnumbered = misnumberedArrayReason(
      doc.get(),
      internal::startsJsonArray(reinterpret_cast<const uint8_t*>(pszJson), std::strlen(pszJson)));
  if (!misnumbered.empty()) {
    doc.reset();
    return Status::Failed(misnumbered);
  }
  return Status::OK();
}

Status BSONBuilder::readJSON(const std::string& path) {
  JsonSource source;
  if (path == "-") {
    source.fd = 0;
  } else {
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return Status::Failed("Failed to open " + path, std::strerror(errno));
    source.owned = true;
  }
  bson_json_reader_t* reader =
      bson_json_reader_new(&source, &JsonSource::read, &JsonSource::destroy, true, 0);
  if (reader == nullptr) {
    JsonSource::destroy(&source);
    return Status::Failed("Failed to open " + path);
  }

  bson_error_t error;
  std::memset(&error, 0, sizeof(error));
  DocumentPtr next = newDocument();
  int result = bson_json_reader_read(reader, next.get(), &error);
  bson_json_reader_destroy(reader);
  // libbson calls input of nothing but blanks incomplete; it holds no
  // document, like an empty input.
  if (result < 0 && !source.content && !source.failed) {
    result = 0;
    std::memset(&error, 0, sizeof(error));
  }
  if (result < 0) return Status::Failed("Failed to open " + path, error.message);
  if (result == 0) return Status::Failed(path + "is empty", error.message);
  const std::string misnumbered = misnumberedArrayReason(next.get(), source.first == '[');
  if (!misnumbered.empty()) return Status::Failed("Failed to open " + path, misnumbered);
  doc = next;
  openChild_ = nullptr;
  block_ = nullptr;
  return Status::OK();
}

Status BSONBuilder::fromData(const uint8_t* pData, size_t length) {
  openChild_ = nullptr;
  block_ = nullptr;
  doc.reset();
  if (pData != nullptr) {
    doc = shareDocument(bson_new_from_data(pData, length));
  }
  // libbson checks the length prefix and the final NUL only; elements that
  // run past the end or a sub-document without its own final NUL would make
  // every later read stop short, and nesting without bound would exhaust the
  // stack of every recursive reader.
  size_t offset = 0;
  if (doc && (!internal::wellFormed(doc.get(), kMaxDepth) ||
              !bson_validate(doc.get(), BSON_VALIDATE_NONE, &offset))) {
    doc.reset();
  }
  if (!doc) return Status::Failed(name, "fromData");
  return Status::OK();
}

Status BSONBuilder::fromObject(const BSONObject& object) {
  if (object.isEmpty()) return Status::OK();
  return fromData(object.data(), object.size());
}

}  // namespace quorvi
