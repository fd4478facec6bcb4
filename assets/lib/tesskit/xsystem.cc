#include "assets/lib/tesskit/xsystem.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Last key handed out by ShmCreate; 0 before the first.
int32_t g_shmKey = 0;

// Copies text into out within size, always terminated.
void copyOut(char* out, int size, const char* text) {
  if (out == nullptr || size <= 0) return;
  std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

// Reads one line of up to 1023 characters into line (without its line
// feed); the rest of a longer line is skipped, so that it is never taken
// for a line of its own. False at the end of the file.
bool readMessageLine(FILE* f, char (&line)[1024]) {
  if (std::fgets(line, sizeof line, f) == nullptr) return false;
  size_t n = std::strcspn(line, "\n");
  if (line[n] == '\0')
    for (int c; (c = std::getc(f)) != EOF && c != '\n';) {
    }
  line[n] = '\0';
  return true;
}

// The text of the line of file starting with key, if any.
bool findMessage(const std::string& file, const std::string& key, std::string* text) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return false;
  char line[1024];
  bool found = false;
  while (readMessageLine(f, line)) {
    if (std::strncmp(line, key.c_str(), key.size()) != 0) continue;
    *text = line + key.size();
    found = true;
    break;
  }
  std::fclose(f);
  return found;
}

}  // namespace

int GetModuleDir(char* pszOut, int size) {
  if (pszOut == nullptr || size <= 0) return 0;
  pszOut[0] = '\0';
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  char* slash = std::strrchr(exe, '/');
  if (slash == nullptr) return 0;
  *(slash == exe ? slash + 1 : slash) = '\0';
  if (std::strlen(exe) >= static_cast<size_t>(size)) return 0;
  std::strcpy(pszOut, exe);
  return 1;
}

int MsgReadFromFile(int number, char* pszOut, int size) {
  std::string key = "m" + std::to_string(number) + "=";
  char dir[4096];
  std::string text;
  if (GetModuleDir(dir, sizeof dir) &&
      findMessage(std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + "Messages.dat", key,
                  &text)) {
    copyOut(pszOut, size, text.c_str());
    return 1;
  }
  copyOut(pszOut, size, ("can't read message " + std::to_string(number)).c_str());
  return 0;
}

int ShmCreate(ShmSegment* pSeg, int /*reserved*/, uint32_t size) {
  if (pSeg == nullptr) return 0;
  g_shmKey = g_shmKey == 0 ? SHM_FIRST_KEY : g_shmKey + 1;
  int id = shmget(static_cast<key_t>(g_shmKey), size, IPC_CREAT | IPC_EXCL | SHM_PERMISSIONS);
  if (id == -1) return 0;
  pSeg->id = id;
  pSeg->address = nullptr;
  return 1;
}

int ShmAttach(ShmSegment* pSeg) {
  if (pSeg == nullptr) return 0;
  void* addr = shmat(pSeg->id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return 0;
  pSeg->address = addr;
  return 1;
}

void* ShmGetAddress(const ShmSegment* pSeg) { return pSeg ? pSeg->address : nullptr; }

int ShmDestroy(ShmSegment* pSeg) {
  if (pSeg == nullptr) return 0;
  shmctl(pSeg->id, IPC_RMID, nullptr);
  if (pSeg->address != nullptr) shmdt(pSeg->address);
  pSeg->address = nullptr;
  --g_shmKey;
  return 1;
}

int ProcSpawn(pid_t* pPid, const char* pszCommand) {
  if (pPid == nullptr || pszCommand == nullptr) return 0;
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    setsid();
    int rc = std::system(pszCommand);
    (void)rc;
    _exit(0);
  }
  *pPid = pid;
  return 1;
}

int ProcKill(const pid_t* pPid) {
  if (pPid == nullptr || *pPid <= 0) return 0;
  return kill(*pPid, SIGKILL) == 0 ? 1 : 0;
}
