// Crash-safe replacement of a file's content, shared by every save that
// must leave either the old content or the complete new one after a power
// cut: the bytes go to a temporary file created exclusively in the target's
// directory, which is flushed, given the old file's mode (and owner where the
// process may), and renamed over the target; then the directory is flushed.
//
// A target that is a symbolic link is replaced where the link points, but
// only when the link belongs to the saving user or to root (the rule the
// kernel applies to links in shared directories), hop by hop for a chain of
// links. A link of anyone else is not followed: the save replaces the link
// itself, so a link planted in a shared directory cannot redirect the write;
// nor does it lend the new file the owner or mode of what it names: the save
// counts it (like anything else that is not a regular file) as no old file.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XSAFEFILE_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XSAFEFILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Longest path the helper resolves or reports, with its NUL.
#define XSAFE_PATH_SIZE 4096

// The steps of a replacement, in order; a result names the step it stopped
// at.
#define XSAFE_STEP_NONE 0      // every step succeeded
#define XSAFE_STEP_TARGET 1    // the target's path could not be resolved
#define XSAFE_STEP_TEMP 2      // creating the temporary file
#define XSAFE_STEP_DIR 3       // opening the directory to flush it
#define XSAFE_STEP_MODE 4      // giving the temporary file the old mode
#define XSAFE_STEP_WRITE 5     // writing the bytes (fewer were written)
#define XSAFE_STEP_SYNC 6      // flushing the temporary file
#define XSAFE_STEP_RENAME 7    // closing it and renaming it over the target
#define XSAFE_STEP_SYNC_DIR 8  // flushing the directory (the content is in place)

// Options.
// A directory that cannot be opened or flushed does not fail the save; the
// file itself is in place all the same.
#define XSAFE_DIR_SYNC_BEST_EFFORT 0x01
// The temporary name is "<stem>" followed by six random letters and digits
// and "<suffix>" (as mkstemp names them), new letters while the name exists,
// instead of the numbered names.
#define XSAFE_RANDOM_TEMP_NAME 0x02

struct XSAFEOPTIONS {
  // The temporary file is "<dir>/<stem><suffix>"; while that name exists,
  // "<dir>/<stem>-1<suffix>", "<dir>/<stem>-2<suffix>" and so on.
  const char* pszTempStem;
  const char* pszTempSuffix;
  // Permission bits of a new file (no file at the target yet), before the
  // umask.
  mode_t newFileMode;
  int32_t flags;  // XSAFE_* options
};

struct XSAFERESULT {
  int32_t step;   // XSAFE_STEP_*: the step that failed, or XSAFE_STEP_NONE
  int32_t error;  // errno of that step (0 on success)
  // The file that was replaced (the target, or where its links point) and
  // its directory ("." for a bare name), also after a failure.
  char path[XSAFE_PATH_SIZE];
  char dir[XSAFE_PATH_SIZE];
};

// Replaces the content of pszTarget with length bytes of pData. 1 on
// success; 0 with the failed step and its errno in *pResult. Before the
// rename, a failure leaves the old file untouched and removes the temporary
// file; a failed directory flush (XSAFE_STEP_SYNC_DIR) is reported with the
// new content already in place.
int XSafeReplaceFile(const char* pszTarget, const void* pData, size_t length,
                     const XSAFEOPTIONS* pOptions, XSAFERESULT* pResult);

// A save that is killed leaves its temporary file behind. Older than this, a
// temporary file of a save's own random naming belongs to no save still
// running: the longest save writes a few megabytes and flushes them.
#define XSAFE_STALE_TEMP_SECONDS (15 * 60)

// Removes from pszDir the temporary files that killed saves left: regular
// files named as XSAFE_RANDOM_TEMP_NAME names them for this stem and suffix
// (the stem, six letters or digits, the suffix), last changed more than
// maxAgeSeconds ago. Nothing else is touched; links are not followed.
// Returns how many files were removed.
int32_t XSafeRemoveStaleTemps(const char* pszDir, const char* pszStem, const char* pszSuffix,
                              int32_t maxAgeSeconds);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XSAFEFILE_H_
