/*
 * Lists, reads, compares and copies device configuration files, and probes the serial ports they
 * name. Failures come back as text, mostly with the system's reason, and the functions that return
 * such text use an empty string for no problem found. The port functions all start from
 * portPath(): portProblem() also tries the port's lock, while portFailure() only opens the port.
 * SimulatedConfigs needs a successful open() before write(), which puts its copies in the folder
 * made there.
 */
#include "tools/buzzerhost/hostConfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/common/document/document.h"

namespace quorvi {
namespace buzzerhost {

bool listConfigFiles(const std::vector<std::string>& files, const std::string& dir,
                     std::vector<std::string>* pPaths, std::string* pError) {
  std::vector<std::string> paths;
  // Duplicates are found by comparing absolute paths as text; links are not followed. The linear
  // search keeps the first occurrence and its place in the order.
  auto add = [&paths](const std::string& path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (const std::string& file : files) add(std::filesystem::absolute(file).string());
  if (!dir.empty()) {
    std::error_code ec;
    std::vector<std::string> found;
    std::filesystem::directory_iterator it(dir, ec);
    // The caller's list is left untouched on failure, since paths are gathered in a local vector
    // first.
    if (ec) {
      *pError = "cannot read the configuration folder " + dir + ": " + ec.message();
      return false;
    }
    for (const std::filesystem::directory_entry& entry : it) {
      const std::filesystem::path& p = entry.path();
      const std::string name = p.filename().string();
      // Hidden files are an editor's or a package manager's leftovers.
      if (p.extension() != ".json" || name[0] == '.') continue;
      // An entry whose type cannot be determined gives false here and is skipped like a folder.
      if (!entry.is_regular_file(ec)) continue;
      found.push_back(std::filesystem::absolute(p).string());
    }
    // Directory iteration has no defined order, so sorting makes the device order repeatable. Only
    // the folder's files are sorted; those named explicitly stay first, in the order given.
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) add(path);
  }
  *pPaths = paths;
  return true;
}

bool readWholeFile(const std::string& path, std::string* pBytes, std::string* pError) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *pError = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Stream buffer iterators take the raw bytes, white space and zero bytes included. An empty file
  // gives an empty string and still counts as read.
  pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *pError = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool needsNewDevice(const BSONObject& before, const BSONObject& after) {
  for (const char* key : {"comstr", "timeout", "name", "id"}) {
    // Adding or removing one of these keys counts as a change, whatever its value. Otherwise the
    // values are compared as text, so an edit to "alarm" alone returns false, while a "timeout"
    // going from 500 to 800 returns true.
    if (before.has(key) != after.has(key)) return true;
    if (before.has(key) && before.get(key).toString() != after.get(key).toString()) return true;
  }
  return false;
}

BSONObject withComstr(const BSONObject& config, const std::string& comstr) {
  if (!config.has("comstr")) return config;
  BSONBuilder patch;
  patch.appendString("comstr", comstr);
  const BSONObject patchDoc = patch.toObject(true);
  return config.replace(patchDoc.get("comstr"));
}

std::string configProblem(const std::string& path) {
  // Opened once beforehand only to get errno for an unreadable file; loadJSON() then reports on
  // the content.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot read " + path + ": " + std::strerror(errno);
  std::fclose(f);
  BSONObject doc;
  const Status loaded = loadJSON(path, &doc);
  return loaded.ok() ? std::string() : loaded.toString();
}

std::string portPath(const BSONObject& config) {
  const std::string comstr = config.getString("comstr", std::string());
  // Without a colon, find() gives npos and the whole string is the path. "/dev/ttyUSB0:x" gives
  // "/dev/ttyUSB0".
  return comstr.substr(0, comstr.find(':'));
}

std::string resolvedPortPath(const BSONObject& config) {
  const std::string path = portPath(config);
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved.string();
}

std::string portProblem(const BSONObject& config, bool* pLocked) {
  if (pLocked != nullptr) *pLocked = false;
  const std::string path = portPath(config);
  // Without a path there is nothing to probe, so the empty answer does not mean that a port
  // exists.
  if (path.empty()) return std::string();
  // O_NONBLOCK keeps open() from waiting for a carrier, O_NOCTTY keeps the port from becoming the
  // host's controlling terminal, and O_CLOEXEC keeps the descriptor out of programs it executes.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  std::string why;
  if (!isatty(fd)) {
    why = path + " is not a terminal";
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before the strings are built, as their allocations could change it. LOCK_NB
    // makes a held lock fail at once with EWOULDBLOCK instead of waiting for its holder.
    const bool locked = errno == EWOULDBLOCK;
    why =
        locked ? path + " is locked by another process" : path + ": lock: " + std::strerror(errno);
    if (pLocked != nullptr) *pLocked = locked;
  } else {
    // The lock was taken only as a test. Nothing is reserved for the caller, so another process
    // can still take the port afterwards.
    flock(fd, LOCK_UN);
  }
  close(fd);
  return why;
}

std::string portFailure(const BSONObject& config) {
  const std::string path = portPath(config);
  if (path.empty()) return std::string();
  // A second descriptor, without the lock, only to see whether the device
  // is still there; it is closed at once.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return std::string();
  }
  const int why = errno;
  // Only errors that mean the device or its node is gone count as failure. ENOENT is reported with
  // the path, for example, while EACCES or EBUSY gives an empty string.
  if (why == ENOENT || why == ENXIO || why == EIO || why == ENODEV) {
    return path + ": " + std::strerror(why);
  }
  return std::string();  // busy, not allowed, ...: the port itself may be fine
}

bool SimulatedConfigs::open(std::string* pError) {
  dir_.reset(new qstd::ScopedTempDir("buzzerhost"));
  if (dir_->path().empty()) {
    *pError = "cannot make a temporary directory for the simulated configurations: " +
              std::string(std::strerror(errno));
    return false;
  }
  return true;
}

// The counter rises on each call, even one that fails later, so writing hall.json twice gives
// "1-hall.json" and then "2-hall.json".
bool SimulatedConfigs::write(const std::string& path, const std::string& bytes,
                             const std::string& comstr, std::string* pCopy, std::string* pError) {
  // Numbered, so that two files of the same name from different folders
  // get copies of their own.
  const std::string copy = dir_->path() + "/" + std::to_string(++copies_) + "-" +
                           std::filesystem::path(path).filename().string();
  BSONBuilder parsed;
  if (parsed.fromJSON(bytes.c_str()).ok()) {
    // This copy is written anew from the parsed document, so its layout may differ from the
    // original's.
    const Status saved = saveJSON(copy, withComstr(parsed.toObject(false), comstr));
    if (!saved.ok()) {
      *pError = "cannot write the simulated configuration " + copy + ": " + saved.toString();
      return false;
    }
  } else {
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the check, because buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out) {
      *pError = "cannot write the simulated configuration " + copy + ": " + std::strerror(errno);
      return false;
    }
  }
  *pCopy = copy;
  return true;
}

}  // namespace buzzerhost
}  // namespace quorvi
