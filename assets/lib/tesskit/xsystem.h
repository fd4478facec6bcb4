// System helpers of the support libraries: numbered message texts from
// "Messages.dat" beside the running program, the program's directory,
// System V shared memory segments with a process-wide key counter, and
// background processes. The key counter is process-wide: one thread at a
// time.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XSYSTEM_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XSYSTEM_H_

#include <sys/types.h>

#include <cstdint>

// First key handed out by ShmCreate; later keys count up from the last one.
#define SHM_FIRST_KEY 4353405
// Segments are created for the owner and the owner's group only.
#define SHM_PERMISSIONS 0660

// A shared memory segment: its id and, once attached, its address.
struct ShmSegment {
  int32_t id;
  void* address;
};

// The text of message number in "Messages.dat" (lines "m<number>=text")
// beside the running program: 1 and the text, or 0 with
// "can't read message <number>". Lines are read up to 1023 characters; the
// rest of a longer line is skipped. out is always terminated within size.
int MsgReadFromFile(int number, char* pszOut, int size);

// The directory of the running program, without a trailing '/': 1, or 0
// (out empty when size allows) when it is unknown or does not fit.
int GetModuleDir(char* pszOut, int size);

// Creates a new segment of size bytes under the next key: 1 and its id in
// the record, or 0 (the counter has advanced all the same). reserved is
// ignored.
int ShmCreate(ShmSegment* pSeg, int reserved, uint32_t size);
// Attaches the segment: 1 and its address in the record, or 0.
int ShmAttach(ShmSegment* pSeg);
// The attached address, or null.
void* ShmGetAddress(const ShmSegment* pSeg);
// Marks the segment for removal, detaches it and steps the key counter back:
// 1, or 0 for a null record.
int ShmDestroy(ShmSegment* pSeg);

// Runs command through the shell in a child process of its own session:
// 1 and the child's id, or 0 (null pid, failed fork).
int ProcSpawn(pid_t* pPid, const char* pszCommand);
// Sends SIGKILL to the process: 1, or 0 for a null pointer or an id that is
// not a single process (0 or below would reach whole process groups).
int ProcKill(const pid_t* pPid);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XSYSTEM_H_
