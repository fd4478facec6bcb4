#include "app/common/document/bsonfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/common/document/bsonbuilder.h"
#include "app/common/document/bsoncheck.h"

namespace quorvi {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct BufferFree {
  void operator()(char* p) const { std::free(p); }
};

// How many suffixed names a save tries before giving up on a directory full
// of other saves' temporary files.
constexpr int kTempNameTries = 1000;

// Creates the temporary file exclusively: "<dir>/<now>.json", then
// "<dir>/<now>-1.json", "<dir>/<now>-2.json", ... while the name exists.
// Returns the descriptor (or -1 with errno set) and the name used.
int createTempFile(const std::string& dir, time_t now, std::string* name) {
  const std::string stem = dir + "/" + std::to_string(static_cast<long long>(now));
  for (int i = 0; i < kTempNameTries; ++i) {
    *name = stem + (i == 0 ? std::string() : "-" + std::to_string(i)) + ".json";
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes all bytes, retrying on EINTR and tolerating one zero-length write.
// Returns the number of bytes written.
size_t writeAll(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  bool zeroSeen = false;
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      if (zeroSeen) break;
      zeroSeen = true;
    } else if (errno != EINTR) {
      break;
    }
  }
  return done;
}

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
  status = builder.fromData(reinterpret_cast<const uint8_t*>(buffer.get()),
                            static_cast<size_t>(length));
  if (status.ok()) *pTarget = builder.toObject(false);
  return status;
}

Status saveFile(const std::string& path, const void* pData, size_t length) {
  if (pData == nullptr && length > 0) return Status::InvalidArgument("saveFile", "data pointer");
  time_t now = std::time(nullptr);
  std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name lives in the current directory.
  if (dir.empty()) dir = ".";

  std::string tempName;
  int fd = createTempFile(dir, now, &tempName);
  if (fd < 0) return Status::Failed(std::string("Create temp file ") + std::strerror(errno));

  Status result;
  bool renamed = false;
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (dirFd < 0) {
    result = Status::Failed("Open " + dir + std::strerror(errno));
  } else if (writeAll(fd, static_cast<const char*>(pData), length) != length) {
    result = Status::Failed("Save file__ " + path, std::strerror(errno));
  } else if (::fsync(fd) != 0) {
    result = Status::Failed("fsync " + path, std::strerror(errno));
  } else {
    ::close(fd);
    fd = -1;
    if (std::rename(tempName.c_str(), path.c_str()) != 0) {
      result = Status::Failed("Save file__\xc3\xa4\xc3\xa4 " + path, std::strerror(errno));
    } else {
      renamed = true;
      if (::fsync(dirFd) != 0) result = Status::Failed("fsync " + dir, std::strerror(errno));
    }
  }

  if (!result.ok()) {
    if (fd >= 0) ::close(fd);
    if (!renamed) ::unlink(tempName.c_str());
  }
  if (dirFd >= 0) ::close(dirFd);
  return result;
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
