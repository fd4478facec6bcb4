#include "app/common/document/bsonfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsoncheck.h"
#include "assets/lib/tesskit/xsafefile.h"

namespace quorvi {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct BufferFree {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

Status loadFile(const std::string& path, char** ppBuffer, int* pLength) {
  Status result = Status::Failed(std::string("Load file"), path);
  if (ppBuffer == nullptr) return Status::InvalidArgument("Load file", "target pointer");
  *ppBuffer = nullptr;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return result;

  std::unique_ptr<char, BufferFree> buffer;
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  // The length is reported as an int: larger files (and directories, whose
  // end offset can be huge) are not read.
  if (size >= 1 && size < INT_MAX) {
    buffer.reset(static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1)));
    if (!buffer) {
      result = Status::OutOfMemory(std::string("Load file"), path);
    } else {
      buffer.get()[size] = 0;
      std::rewind(file.get());
      if (std::fread(buffer.get(), 1, static_cast<size_t>(size), file.get()) !=
          static_cast<size_t>(size)) {
        buffer.reset();
      }
    }
  }
  file.reset();
  if (!buffer) return result;
  *ppBuffer = buffer.release();
  if (pLength != nullptr) *pLength = static_cast<int>(size);
  return Status::OK();
}

Status loadJSON(const std::string& path, BSONObject* pTarget) {
  if (pTarget == nullptr) return Status::InvalidArgument("loadJSON", "target pointer");
  BSONBuilder builder;
  Status status = builder.readJSON(path);
  if (!status.ok()) return status;
  *pTarget = builder.toObject(false);
  return Status::OK();
}

Status loadBSON(const std::string& path, BSONObject* pTarget) {
  if (pTarget == nullptr) return Status::InvalidArgument("loadBSON", "target pointer");
  char* raw = nullptr;
  int length = 0;
  Status status = loadFile(path, &raw, &length);
  if (!status.ok()) return status;
  std::unique_ptr<char, BufferFree> buffer(raw);
  BSONBuilder builder;
  status =
      builder.fromData(reinterpret_cast<const uint8_t*>(buffer.get()), static_cast<size_t>(length));
  if (status.ok()) *pTarget = builder.toObject(false);
  return status;
}

// The crash-safe save; each step that fails gives its own message.
Status saveFile(const std::string& path, const void* pData, size_t length) {
  if (pData == nullptr && length > 0) return Status::InvalidArgument("saveFile", "data pointer");
  // The temporary file is "<name>.tmp" and six random letters, the name cut
  // to 64 bytes so that the temporary name fits the file system's limit. A
  // save killed half-way leaves it behind; a later save of the same name
  // removes such leftovers once no save can still be writing them.
  const size_t slash = path.find_last_of('/');
  const std::string stem =
      (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 64) + ".tmp";
  const XSAFEOPTIONS options = {stem.c_str(), "", 0600, XSAFE_RANDOM_TEMP_NAME};
  XSAFERESULT result;
  const bool saved = XSafeReplaceFile(path.c_str(), pData, length, &options, &result) == 1;
  // The directory the file was saved in (where its links lead), also after
  // a failure.
  XSafeRemoveStaleTemps(result.dir, stem.c_str(), "", XSAFE_STALE_TEMP_SECONDS);
  if (saved) return Status::OK();
  const char* why = std::strerror(result.error);
  switch (result.step) {
    case XSAFE_STEP_TEMP:
      return Status::Failed(std::string("Create temp file ") + why);
    case XSAFE_STEP_DIR:
      return Status::Failed(std::string("Open ") + result.dir + why);
    case XSAFE_STEP_SYNC:
      return Status::Failed("fsync " + path, why);
    case XSAFE_STEP_RENAME:
      return Status::Failed("Save file__\xc3\xa4\xc3\xa4 " + path, why);
    case XSAFE_STEP_SYNC_DIR:
      return Status::Failed(std::string("fsync ") + result.dir, why);
    default:  // the bytes, the old file's mode or the target's links
      return Status::Failed("Save file__ " + path, why);
  }
}

Status saveJSON(const std::string& path, const BSONObject& object) {
  std::string text = object.toJSON();
  // libbson writes no text for corrupt bytes; saving "" would wipe the file.
  if (text.empty()) return Status::Failed("saveJSON", "document cannot be written as JSON");
  // The text form cannot carry every document (a key spelled like an
  // extended-JSON operator, a corrupt sub-document): a text that would not
  // load back as the same document never replaces the file.
  bson_error_t error;
  DocumentPtr back = shareDocument(bson_new_from_json(
      reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<ssize_t>(text.size()), &error));
  bson_t empty = BSON_INITIALIZER;
  const bson_t* mine = object.document() ? object.document().get() : &empty;
  if (!back || !internal::sameDocument(mine, back.get()))
    return Status::Failed("saveJSON", "document would not load back from its JSON text");
  return saveFile(path, text.data(), text.size());
}

Status saveBSON(const std::string& path, const BSONObject& object) {
  if (object.isNull()) return Status::InvalidArgument("saveBSON", "no document");
  return saveFile(path, object.data(), object.document()->len);
}

}  // namespace quorvi
