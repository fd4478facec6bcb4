// Documents on disk: whole-file reads, JSON and BSON loads into a
// BSONObject, and the crash-safe save. A save writes a temporary file in the
// target's directory, flushes it, renames it over the target and flushes the
// directory, so the target holds either its old or its complete new content
// after a power cut at any moment. The saved file keeps the old one's mode
// (and owner where the process may); through a symbolic link of the saving
// user or root it is saved where the link points (assets/lib/tesskit/
// xsafefile.h).
//
// The format is chosen by the call (JSON or BSON), never by the file name.
#ifndef QUORVI_APP_COMMON_DOCUMENT_BSONFILE_H_
#define QUORVI_APP_COMMON_DOCUMENT_BSONFILE_H_

#include <cstddef>
#include <string>

#include "app/common/document/bsonobject.h"
#include "app/common/status.h"

namespace quorvi {

// Reads a whole file into a malloc'ed buffer (the caller frees it) with a 0
// byte after the content. An empty file is a failure. pLength may be null.
Status loadFile(const std::string& path, char** ppBuffer, int* pLength);

// The file's first JSON document ("-" reads standard input). The target keeps
// its document when the load fails.
Status loadJSON(const std::string& path, BSONObject* pTarget);

// A file holding exactly one BSON document.
Status loadBSON(const std::string& path, BSONObject* pTarget);

// Crash-safe save of bytes to path. The temporary file is created
// exclusively as "<dir>/<name>.tmpXXXXXX" (six random letters and digits,
// new ones while the name exists; the name cut to 64 bytes), with mode 0600;
// a bare file name saves through the current directory. No temporary file
// survives a failed save; those of this naming that killed saves left are
// removed by a later save once they are older than any save takes
// (XSAFE_STALE_TEMP_SECONDS).
Status saveFile(const std::string& path, const void* pData, size_t length);

// The object's JSON text (toJSON) or raw bytes, saved with saveFile.
Status saveJSON(const std::string& path, const BSONObject& object);
Status saveBSON(const std::string& path, const BSONObject& object);

}  // namespace quorvi

#endif  // QUORVI_APP_COMMON_DOCUMENT_BSONFILE_H_
