/*
 * Creates a uniquely named directory through mkdtemp and deletes its whole tree on destruction,
 * ignoring removal errors.
 */
#include "assets/lib/qstd/qtempdir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "assets/lib/qstd/qpath.h"

namespace qstd {

ScopedTempDir::ScopedTempDir(const std::string& prefix) {
  std::string base;
  tempDirectory(base);
  if (base.empty()) base = "/tmp";
  std::string tmpl = joinPath(base, prefix + "-XXXXXX");
  // mkdtemp writes the final name into tmpl; on failure path_ stays empty.
  if (mkdtemp(&tmpl[0]) != nullptr) path_ = tmpl;
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qstd
