/*
 * Sets up a value database in System V shared memory: reads its description from a profile, starts
 * and stops the program named there, and manages the segment. The text at the segment's start is a
 * directory of "id,offset" entries separated by '|', which the find functions turn into addresses.
 * UpsDbLoad takes ids from the description, addresses from the directory and types and sizes from
 * the definition file, and inserts a node per value. The last created segment is remembered
 * process-wide, so UpsDbCreateShared has to come before UpsDbAttachShared.
 */
#include "assets/lib/valtable/upsdb.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xconfig.h"
#include "assets/lib/tesskit/xprofile.h"
#include "assets/lib/tesskit/xtext.h"
#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/upsdef.h"
#include "assets/lib/valtable/valtable.h"

namespace {

ShmSegment g_segment = {0, nullptr};
bool g_haveSegment = false;  // segment ids start at 0, so the id cannot tell

// Bytes of an attached segment, 0 when unknown.
uint32_t SegmentSize(const ShmSegment* pSeg) {
  struct shmid_ds ds;
  if (pSeg == nullptr || shmctl(pSeg->id, IPC_STAT, &ds) != 0) return 0;
  return static_cast<uint32_t>(ds.shm_segsz);
}

// Byte offset of a shared id in the directory text, or -1. The field
// buffers hold a whole directory, so no field is cut.
long FindOffset(const std::string& directory, int32_t sharedId) {
  const int size = static_cast<int>(directory.size()) + 1;
  std::vector<char> entry(size), field(size);
  const int count = StrCountFields(directory.c_str(), "|");
  for (int i = 1; i <= count; ++i) {
    StrGetField(entry.data(), size, directory.c_str(), "|", i);
    StrGetField(field.data(), size, entry.data(), ",", 1);
    if (uml::ToInt32(field.data()) != sharedId) continue;
    // The offset is read as a decimal number like the id; one without
    // digits or below 0 is refused rather than taken as 0 or as a place
    // before the segment.
    int32_t offset = -1;
    StrGetField(field.data(), size, entry.data(), ",", 2);
    return uml::ReadSigned32(field.data(), &offset) != nullptr && offset >= 0 ? offset : -1;
  }
  return -1;
}

// Reads [topic] key of the process-wide profile into out, cut to size - 1.
bool ReadSetting(const char* pszTopic, const char* pszKey, char* out, int size) {
  // XCfgReadGlobal is given no size, so the value goes into a buffer of XCFG_VALUE_SIZE first. A
  // missing key leaves out untouched.
  char value[XCFG_VALUE_SIZE];
  if (!XCfgReadGlobal(pszTopic, pszKey, value)) return false;
  StrCopyN(out, value, size);
  return true;
}

}  // namespace

int UpsDbReadDescription(const char* pszPath, UpsDbDescription* pDesc) {
  if (pszPath == nullptr || pDesc == nullptr) return 0;
  if (!XCfgOpenGlobal(pszPath, 1)) {
    std::printf("can't open %s\n", pszPath);
    return 0;
  }
  // Zeroing makes missing settings empty texts and leaves sharedId 0 after the last value read,
  // which UpsDbLoad takes as the end of the list.
  std::memset(pDesc, 0, sizeof *pDesc);
  ReadSetting("Settings", "ExeName", pDesc->program, sizeof pDesc->program);
  ReadSetting("Settings", "MemName", pDesc->memName, sizeof pDesc->memName);
  for (int n = 0; n < UPSDB_MAX_VALUES; ++n) {
    char key[32], line[UPSDB_TEXT_SIZE], field[UPSDB_TEXT_SIZE];
    std::snprintf(key, sizeof key, "%s%05d", XCFG_TMP_KEY, n);
    // Keys are numbered from 00000 without gaps: the first missing number ends the list. A line
    // "12|7" gives valueId 12 and sharedId 7.
    if (!ReadSetting("Values", key, line, sizeof line)) break;
    pDesc->values[n].valueId = uml::ToInt32(StrGetField(field, sizeof field, line, "|", 1));
    pDesc->values[n].sharedId = uml::ToInt32(StrGetField(field, sizeof field, line, "|", 2));
  }
  XCfgCloseGlobal();
  return 1;
}

int UpsDbStart(UpsDbDescription* pDesc) {
  if (pDesc == nullptr) return 0;
  pid_t pid = 0;
  if (!ProcSpawn(&pid, pDesc->program)) return 0;
  pDesc->processId = static_cast<int32_t>(pid);
  return 1;
}

int UpsDbStop(UpsDbDescription* pDesc) {
  if (pDesc == nullptr) return 0;
  const pid_t pid = static_cast<pid_t>(pDesc->processId);
  return ProcKill(&pid);
}

ShmSegment UpsDbCreateShared(uint32_t size) {
  ShmSegment seg = {0, nullptr};
  if (!ShmCreate(&seg, 0, size)) return ShmSegment{0, nullptr};
  if (!ShmAttach(&seg)) {
    // Without this the segment would outlive the failed call, since System V segments stay until
    // they are removed.
    ShmDestroy(&seg);
    return ShmSegment{0, nullptr};
  }
  g_segment = seg;
  g_haveSegment = true;
  return seg;
}

ShmSegment UpsDbAttachShared() {
  if (!g_haveSegment || !ShmAttach(&g_segment)) return ShmSegment{0, nullptr};
  return g_segment;
}

int UpsDbReleaseShared(ShmSegment* pSeg) {
  if (pSeg == nullptr || pSeg->address == nullptr) return 0;
  // Decided before ShmDestroy, which gets the descriptor by pointer and may change it.
  // g_haveSegment is needed as well because a cleared g_segment has id 0, which is also a valid
  // id.
  const bool global = g_haveSegment && pSeg->id == g_segment.id;
  const int result = ShmDestroy(pSeg);
  if (global) {
    g_segment = ShmSegment{0, nullptr};
    g_haveSegment = false;
  }
  return result;
}

// With the directory "5,100|7,160" the id 7 gives pStart + 160, provided size is above 160. The
// first entry with the id decides; a later duplicate is not tried when that offset is unusable.
void* UpsDbFindSharedBounded(const void* pStart, uint32_t size, int32_t sharedId) {
  if (pStart == nullptr) return nullptr;
  const char* text = static_cast<const char*>(pStart);
  const std::string directory(text, strnlen(text, size));
  const long offset = FindOffset(directory, sharedId);
  if (offset < 0 || static_cast<unsigned long>(offset) >= size) return nullptr;
  return const_cast<char*>(text) + offset;
}

// The directory text must end in a NUL, as the size passed on sets no practical limit.
void* UpsDbFindShared(const void* pStart, int32_t sharedId) {
  return UpsDbFindSharedBounded(pStart, UINT32_MAX, sharedId);
}

int UpsDbLoad(const ShmSegment* pSeg, const char* pszDefPath, const UpsDbDescription* pDesc) {
  if (pDesc == nullptr) return 0;
  uml::DefProfile def(pszDefPath);
  if (!def.isOpen()) {
    std::printf("can't open UpsDB\n");
    return 0;
  }
  for (int i = 0; i < UPSDB_MAX_VALUES && pDesc->values[i].sharedId != 0; ++i) {
    const int32_t sharedId = pDesc->values[i].sharedId;
    int32_t valueId = pDesc->values[i].valueId;
    // A shared id listed more than once uses the valueId of its first entry: with valueId 10 and
    // then 11 both on sharedId 7, both entries are loaded as 10.
    for (int k = 0; k < i; ++k) {
      if (pDesc->values[k].sharedId == sharedId) {
        valueId = pDesc->values[k].valueId;
        break;
      }
    }
    char* start = static_cast<char*>(ShmGetAddress(pSeg));
    const uint32_t segSize = SegmentSize(pSeg);
    if (start == nullptr || segSize == 0) {
      std::printf("can't get ShMemPtr\n");
      return 0;
    }
    char* address = static_cast<char*>(UpsDbFindSharedBounded(start, segSize, sharedId));
    if (address == nullptr) return 0;
    uml::Definition d;
    if (!def.byId(valueId, &d) || d.size() == 0) return 0;
    // The value must lie inside the segment.
    if (static_cast<uint64_t>(address - start) + static_cast<uint64_t>(d.size()) > segSize)
      return 0;
    // Values inserted before a failure stay inserted; a return of 0 does not undo them.
    if (!VTBInsertNode(d.id, d.type(), d.size(), address, d.name.c_str())) return 0;
  }
  return 1;
}
