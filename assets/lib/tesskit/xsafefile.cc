// The old file's size and inode must not overflow stat on a 32-bit target.
#define _FILE_OFFSET_BITS 64

#include "assets/lib/tesskit/xsafefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Longest chain of links followed, as the kernel's limit.
constexpr int kMaxLinkHops = 40;
// How many numbered names a save tries before giving up on a directory full
// of other saves' temporary files.
constexpr int kTempNameTries = 1000;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether a link of this owner may redirect a save: the saving user's own
// links and root's.
bool TrustedLinkOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The file a save replaces: the target, or where its trusted links lead.
// 0 on success, else the errno.
int ResolveTarget(const char* target, std::string* path) {
  *path = target;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (!TrustedLinkOwner(st.st_uid)) return 0;  // the link itself is replaced
    if (hop == kMaxLinkHops) return ELOOP;
    char link[XSAFE_PATH_SIZE];
    const ssize_t n = ::readlink(path->c_str(), link, sizeof link);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    link[n] = '\0';
    if (link[0] == '/' || path->find('/') == std::string::npos) {
      *path = link;
    } else {
      *path = DirectoryOf(*path) + "/" + link;
    }
  }
  return 0;
}

const char kTempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempLetterCount = 6;

// Six letters and digits for a temporary name. They need not be hard to
// guess (the file is created exclusively), only unlikely to repeat.
std::string RandomLetters() {
  static std::atomic<uint64_t> state{0};
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(::getpid()) << 32);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string out;
  for (size_t i = 0; i < kTempLetterCount; ++i, z /= sizeof kTempLetters - 1)
    out.push_back(kTempLetters[z % (sizeof kTempLetters - 1)]);
  return out;
}

// Creates the temporary file exclusively (never through an existing name or
// link). Returns the descriptor, or -1 with errno set.
int CreateTemp(const std::string& dir, const XSAFEOPTIONS& options, std::string* name) {
  const std::string stem = dir + "/" + (options.pszTempStem ? options.pszTempStem : "");
  const char* suffix = options.pszTempSuffix ? options.pszTempSuffix : "";
  const bool random = (options.flags & XSAFE_RANDOM_TEMP_NAME) != 0;
  for (int i = 0; i < kTempNameTries; ++i) {
    if (random) {
      *name = stem + RandomLetters() + suffix;
    } else {
      *name = stem + (i == 0 ? std::string() : "-" + std::to_string(i)) + suffix;
    }
    const int fd =
        ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.newFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the temporary file the owner (where the process may) and the mode of
// the file it replaces; a new file keeps the mode it was created with. Only
// a regular file at the path itself counts as the old file: a link left
// there (one the save did not follow) or anything else is replaced as if no
// file were there, so owner and set-id bits never come through a link.
// Returns false with errno set when the mode cannot be set.
bool TakeOverMode(int fd, const std::string& path) {
  struct stat old;
  if (::lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
  // Owner first: a change of owner clears the set-id bits the mode restores.
  // Only root may give a file away; a member of the old group may still
  // give it that group. Neither failure stops the save.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The saver's own owner and group then.
    }
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Writes all bytes, retrying on EINTR and tolerating one zero-length write.
// Returns the number of bytes written.
size_t WriteAll(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  bool zero_seen = false;
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      if (zero_seen) break;
      zero_seen = true;
    } else if (errno != EINTR) {
      break;
    }
  }
  return done;
}

void CopyField(char* out, const std::string& text) {
  std::snprintf(out, XSAFE_PATH_SIZE, "%s", text.c_str());
}

}  // namespace

int XSafeReplaceFile(const char* pszTarget, const void* pData, size_t length,
                     const XSAFEOPTIONS* pOptions, XSAFERESULT* pResult) {
  XSAFERESULT ignored;
  XSAFERESULT* result = pResult != nullptr ? pResult : &ignored;
  std::memset(result, 0, sizeof *result);
  const auto fail = [result](int32_t step, int error) {
    result->step = step;
    result->error = error != 0 ? error : EIO;
    return 0;
  };
  if (pszTarget == nullptr || pOptions == nullptr || (pData == nullptr && length > 0)) {
    return fail(XSAFE_STEP_TARGET, EINVAL);
  }

  std::string path;
  const int resolved = ResolveTarget(pszTarget, &path);
  const std::string dir = DirectoryOf(path);
  CopyField(result->path, path);
  CopyField(result->dir, dir);
  if (resolved != 0) return fail(XSAFE_STEP_TARGET, resolved);
  if (path.size() >= XSAFE_PATH_SIZE) return fail(XSAFE_STEP_TARGET, ENAMETOOLONG);

  const bool dir_optional = (pOptions->flags & XSAFE_DIR_SYNC_BEST_EFFORT) != 0;
  std::string temp;
  int fd = CreateTemp(dir, *pOptions, &temp);
  if (fd < 0) return fail(XSAFE_STEP_TEMP, errno);

  int32_t step = XSAFE_STEP_NONE;
  int error = 0;
  bool renamed = false;
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 && !dir_optional) {
    step = XSAFE_STEP_DIR;
    error = errno;
  } else if (!TakeOverMode(fd, path)) {
    step = XSAFE_STEP_MODE;
    error = errno;
  } else if (errno = 0; WriteAll(fd, static_cast<const char*>(pData), length) != length) {
    step = XSAFE_STEP_WRITE;
    error = errno;
  } else if (::fsync(fd) != 0) {
    step = XSAFE_STEP_SYNC;
    error = errno;
  } else {
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
      step = XSAFE_STEP_SYNC;  // a write the kernel could not complete
      error = errno;
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
      step = XSAFE_STEP_RENAME;
      error = errno;
    } else {
      renamed = true;
      if (dir_fd >= 0 && ::fsync(dir_fd) != 0 && !dir_optional) {
        step = XSAFE_STEP_SYNC_DIR;
        error = errno;
      }
    }
  }

  if (fd >= 0) ::close(fd);
  if (!renamed) ::unlink(temp.c_str());
  if (dir_fd >= 0) ::close(dir_fd);
  if (step != XSAFE_STEP_NONE) return fail(step, error);
  return 1;
}

int32_t XSafeRemoveStaleTemps(const char* pszDir, const char* pszStem, const char* pszSuffix,
                              int32_t maxAgeSeconds) {
  const std::string stem = pszStem != nullptr ? pszStem : "";
  const std::string suffix = pszSuffix != nullptr ? pszSuffix : "";
  DIR* d = ::opendir(pszDir != nullptr && *pszDir != '\0' ? pszDir : ".");
  if (d == nullptr) return 0;
  const time_t now = ::time(nullptr);
  const size_t length = stem.size() + kTempLetterCount + suffix.size();
  int32_t removed = 0;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != length || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(length - suffix.size(), suffix.size(), suffix) != 0 ||
        name.find_first_not_of(kTempLetters, stem.size()) < length - suffix.size()) {
      continue;
    }
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || now - st.st_mtime <= maxAgeSeconds) {
      continue;
    }
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}
