// The shared-memory value database (UpsDB): a separate UPS program keeps the
// live UPS values in a System V segment. A description file names the
// program and maps value ids to shared ids; the segment starts with a
// directory text "sharedId,offset|sharedId,offset..." (NUL-terminated).
// UpsDbLoad enters value-table entries that refer straight into the
// segment, so reading them reads the live values.
//
// The entries stay valid only while the segment is attached: free the value
// table before releasing the segment. The description, the segment record
// and the value table are process-wide; no lock.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_UPSDB_H_
#define QUORVI_ASSETS_LIB_VALTABLE_UPSDB_H_

#include <cstdint>

#include "assets/lib/tesskit/xsystem.h"

#define UPSDB_TEXT_SIZE 256
#define UPSDB_MAX_VALUES 256

// One [Values] line: value id and shared id; shared id 0 ends the list.
struct UpsDbValue {
  int32_t valueId;
  int32_t sharedId;
};

struct UpsDbDescription {
  char program[UPSDB_TEXT_SIZE];  // [Settings] ExeName: command line of the UPS program
  char memName[UPSDB_TEXT_SIZE];  // [Settings] MemName
  UpsDbValue values[UPSDB_MAX_VALUES];
  int32_t processId;  // of the started program
};

// Reads the description file (a plain profile). 1, or 0 with "can't open
// <path>" on standard output.
int UpsDbReadDescription(const char* pszPath, UpsDbDescription* pDesc);
// Starts the program's command line in a new session; 1 and its process id.
int UpsDbStart(UpsDbDescription* pDesc);
// Kills the started program.
int UpsDbStop(UpsDbDescription* pDesc);

// Creates and attaches the process-wide segment; its record, or zeros.
ShmSegment UpsDbCreateShared(uint32_t size);
// Attaches the process-wide segment; its record, or zeros.
ShmSegment UpsDbAttachShared();
// Removes and detaches the segment (and forgets it when it is the
// process-wide one): 1, or 0 for a null record or one that is not attached,
// such as the zeros of a failed create (id 0 may be another program's
// segment, which must never be removed).
int UpsDbReleaseShared(ShmSegment* pSeg);

// The address of a shared id from the segment's directory, or null. The
// bounded form reads at most size bytes of directory and accepts only
// offsets inside the segment.
void* UpsDbFindShared(const void* pStart, int32_t sharedId);
void* UpsDbFindSharedBounded(const void* pStart, uint32_t size, int32_t sharedId);

// Enters every listed value into the value table, with its definition from
// the definition profile and its storage in the segment. 1 when all were
// entered; 0 at the first failure (earlier entries stay), with "can't open
// UpsDB" or "can't get ShMemPtr" on standard output where those are the
// cause. A value whose storage would run past the segment is refused.
int UpsDbLoad(const ShmSegment* pSeg, const char* pszDefPath, const UpsDbDescription* pDesc);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_UPSDB_H_
