/*
 * Runs serial ports through a small table of slots guarded by one mutex. An open reserves a slot,
 * opens and locks the device, sets raw mode, picks the trace pair and then publishes the port; a
 * close hides the port first, then releases the device, the memory and the slot. Received bytes
 * pass from the device through readBuffer into the ring, which serves the get, peek and read
 * calls, while writes go straight to the descriptor. Timed reads repeat single-byte tries with
 * ppoll waits between them.
 */
#include "assets/lib/serial/xplport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "assets/lib/serial/xplline.h"
#include "assets/lib/tesskit/xdebug.h"

namespace {

// A reserved slot belongs to an open or close in progress: AllocatePort passes over it and Lookup
// does not find it.
enum class SlotState { kFree, kReserved, kOpen };

struct PortTable {
  SlotState state[XPL_MAX_PORTS];
  XPLPort* port[XPL_MAX_PORTS];
  void* traceUserData;
  XPLTraceCallback traceCallback;
};

PortTable g_table;  // zero-initialised: every slot free, no global trace
// Guards g_table: the slots' states and port pointers and the global trace
// pair. Held only to read or change those, never around a system call, a
// wait, a report or a trace callback.
std::mutex g_tableMutex;

const char kNullDevice[] = "/dev/null";
const uint32_t kDefaultPollIntervalMs = 10;

// Maps handle 1 to 7 to slot 0 to 6. The pointer is used after the lock is released, so it stays
// valid only as long as nobody closes the handle meanwhile.
XPLPort* Lookup(int32_t handle) {
  if (handle < 1 || handle > XPL_MAX_PORTS) return nullptr;
  int32_t slot = handle - 1;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return g_table.state[slot] == SlotState::kOpen ? g_table.port[slot] : nullptr;
}

void SetSlot(int32_t slot, SlotState state, XPLPort* port) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_table.state[slot] = state;
  g_table.port[slot] = port;
}

// The callback gets the slot index, not the handle: the port with handle 3 is traced as port 2.
void Trace(const XPLPort* port, int32_t event, const uint8_t* data, int32_t length) {
  if (port->traceCallback)
    port->traceCallback(port->traceUserData, event, port->slot, data, length);
}

// Sends the word low byte first whatever the machine's byte order: XPL_MS_DTR, 0x100, is traced as
// 0x00 0x01.
void TraceStatusWord(const XPLPort* port, int32_t event, uint16_t word) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  Trace(port, event, bytes, 2);
}

// Frees the port's memory and its slot; the descriptor must be closed.
void FreePort(XPLPort* port) {
  // Copied out because port is gone by the time the slot is released. AllocatePort also calls this
  // for a half-built port whose ring or readBuffer is still null.
  int32_t slot = port->slot;
  XPLRingDestroy(port->ring);
  std::free(port->readBuffer);
  std::free(port);
  SetSlot(slot, SlotState::kFree, nullptr);
}

// Restores the attributes while the lock is still held, so the next opener cannot have its own
// settings overwritten by them. With fd at -1 a repeated call does nothing.
void CloseDevice(XPLPort* port) {
  if (port->fd == -1) return;
  if (!(port->mode & XPL_PORT_NO_TERMIOS)) {
    tcsetattr(port->fd, TCSANOW, &port->savedAttributes);
    flock(port->fd, LOCK_UN);
  }
  close(port->fd);
  port->fd = -1;
}

// Reserves the lowest free slot and allocates its port. The slot stays
// reserved, invisible to Lookup, until the open publishes it.
XPLPort* AllocatePort(int32_t bufferSize) {
  int32_t slot = 0;
  {
    // The search and the reservation share one lock; otherwise two opens could pick the same slot.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    while (slot < XPL_MAX_PORTS && g_table.state[slot] != SlotState::kFree) ++slot;
    if (slot == XPL_MAX_PORTS) return nullptr;
    g_table.state[slot] = SlotState::kReserved;
  }

  // Zeroed memory gives the port its defaults: no trace callback, no mode bits, no recorded modem
  // lines, null buffers.
  XPLPort* port = static_cast<XPLPort*>(std::calloc(1, sizeof(XPLPort)));
  if (!port) {
    SetSlot(slot, SlotState::kFree, nullptr);
    return nullptr;
  }
  port->slot = slot;
  // The zero left by calloc would be a valid descriptor number, so the closed state has to be set
  // explicitly.
  port->fd = -1;
  port->bufferSize = bufferSize;
  SetSlot(slot, SlotState::kReserved, port);
  // Must come before the cast to size_t below, which would turn -1 into an enormous size.
  if (bufferSize < 1) {
    FreePort(port);
    return nullptr;
  }
  port->readBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bufferSize)));
  port->ring = XPLRingCreate(bufferSize);
  if (!port->readBuffer || !port->ring) {
    FreePort(port);
    return nullptr;
  }
  return port;
}

// Opens, locks and reads the attributes of the port's device. On failure
// the descriptor is closed again and the problem reported.
bool OpenDevice(XPLPort* port, const XPLDCB* dcb) {
  // The record belongs to the caller: never read past its comstr field.
  char comstr[XPL_COMSTR_SIZE];
  std::memcpy(comstr, dcb->comstr, sizeof comstr);
  // A record without a terminator is cut to XPL_COMSTR_SIZE - 1 characters, in the copy only.
  comstr[sizeof comstr - 1] = '\0';
  if (!XPLSplitComstr(comstr, port->devicePath)) {
    XDbgError("invalid comstr: %s", comstr);
    return false;
  }
  const char* path = port->devicePath;
  // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK keeps
  // the open from waiting for a carrier and later reads and writes from blocking.
  port->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port->fd == -1) {
    XDbgError("%s: open: %s", path, std::strerror(errno));
    return false;
  }
  // The null device has neither terminal attributes nor modem lines, so these mode bits make the
  // later steps skip the calls that would fail on it. Returning before the lock also lets several
  // ports share it.
  if (std::strcmp(path, kNullDevice) == 0) {
    port->mode = XPL_PORT_NO_TERMIOS | XPL_PORT_NO_MODEM;
    return true;
  }
  // LOCK_NB makes a port that is held elsewhere fail at once instead of waiting for its holder.
  if (flock(port->fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because the cleanup calls may overwrite errno before it is reported.
    int err = errno;
    close(port->fd);
    port->fd = -1;
    XDbgError("%s: lock: %s", path, std::strerror(err));
    return false;
  }
  // A path that opens but is no terminal, such as a plain file, is turned away here. The saved
  // record is what CloseDevice puts back.
  if (tcgetattr(port->fd, &port->savedAttributes) != 0) {
    int err = errno;
    flock(port->fd, LOCK_UN);
    close(port->fd);
    port->fd = -1;
    XDbgError("%s: get attribs: %s", path, std::strerror(err));
    return false;
  }
  return true;
}

bool ConfigureLine(XPLPort* port, const XPLDCB* dcb) {
  if (port->fd == -1) return false;
  struct termios t;
  // Built before the mode is looked at, so bad parameters fail the open for the null device too.
  if (!XPLBuildTermios(port->devicePath, dcb, &t)) return false;
  if (port->mode & XPL_PORT_NO_TERMIOS) return true;
  if (tcsetattr(port->fd, TCSANOW, &t) != 0) {
    XDbgError("%s: put attribs: %s", port->devicePath, std::strerror(errno));
    return false;
  }
  return true;
}

void ChooseTrace(XPLPort* port, void* userData, XPLTraceCallback callback) {
  void* globalUserData = nullptr;
  XPLTraceCallback globalCallback = nullptr;
  {
    // Both halves are copied under one lock, so they come from the same XPLSetTraceCallback call
    // and not from two overlapping ones.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    globalUserData = g_table.traceUserData;
    globalCallback = g_table.traceCallback;
  }
  if (userData && callback) {
    port->traceUserData = userData;
    port->traceCallback = callback;
    XDbgInfo("using specific trace settings");
  } else if (globalUserData && globalCallback) {
    port->traceUserData = globalUserData;
    port->traceCallback = globalCallback;
    XDbgInfo("using global trace settings");
  } else {
    XDbgInfo("using no trace settings");
  }
}

// The current modem lines: from the driver, or the recorded ones for a
// port without modem lines.
bool ReadLines(const XPLPort* port, int32_t* lines) {
  if (port->mode & XPL_PORT_NO_MODEM) {
    *lines = port->lineState;
    return true;
  }
  int value = 0;
  if (ioctl(port->fd, TIOCMGET, &value) != 0) {
    XDbgError("%s: get state flags: %s", port->devicePath, std::strerror(errno));
    return false;
  }
  *lines = value;
  return true;
}

// Reads the lines into lineState and traces the status word; change bits
// against the previous lineState only when withChanges.
bool ReadModemStatus(XPLPort* port, bool withChanges, uint16_t* status) {
  int32_t lines = 0;
  if (!ReadLines(port, &lines)) return false;
  // Computed before lineState is overwritten, since the old value is what the change bits are
  // compared with. Passing lines as its own previous value yields no change bits.
  uint16_t word = XPLModemStatusWord(lines, withChanges ? port->lineState : lines);
  if (status) *status = word;
  port->lineState = lines;
  TraceStatusWord(port, XPL_TRACE_STATE_READ, word);
  return true;
}

// One non-blocking read into the ring, at most its free space.
void XPLPortFill(XPLPort* port) {
  // Capping the read at the free space means each byte read has room in the ring: with capacity 3
  // and 2 bytes held, at most 1 is read. A full ring skips the read and leaves the input in the
  // device.
  int32_t n = std::min(XPLRingFree(port->ring), port->bufferSize);
  if (n <= 0) return;
  ssize_t got = read(port->fd, port->readBuffer, static_cast<size_t>(n));
  // End of file, no data yet and a read error all count as nothing received, and none is reported.
  if (got <= 0) return;
  // Traced on arrival, so a byte shows in the trace even if it is later flushed from the ring
  // untaken.
  Trace(port, XPL_TRACE_RECEIVED, port->readBuffer, static_cast<int32_t>(got));
  for (ssize_t i = 0; i < got; ++i) XPLRingPut(port->ring, port->readBuffer[i]);
}

// The monotonic clock does not jump when the system time is set, so deadlines keep their length.
struct timespec Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// Adds whole seconds and the rest separately, then carries: 2.7 s plus 1500 ms gives 3 s and
// 1200000000 ns, which becomes 4.2 s. One carry is enough because both nanosecond parts are below
// a second.
struct timespec AddMillis(struct timespec ts, uint32_t ms) {
  ts.tv_sec += static_cast<time_t>(ms / 1000);
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Time left until deadline; false when it has passed.
bool Remaining(const struct timespec& deadline, struct timespec* left) {
  struct timespec now = Now();
  left->tv_sec = deadline.tv_sec - now.tv_sec;
  left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
  // Borrows a second: from 4.9 s to a deadline of 5.1 s the differences are 1 s and -800000000 ns,
  // which become 0 s and 200000000 ns.
  if (left->tv_nsec < 0) {
    left->tv_sec -= 1;
    left->tv_nsec += 1000000000L;
  }
  return left->tv_sec > 0 || (left->tv_sec == 0 && left->tv_nsec > 0);
}

// The deadline is absolute, so restarting after a signal does not lengthen the sleep.
void SleepUntil(const struct timespec& deadline) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void SleepMillis(uint32_t ms) { SleepUntil(AddMillis(Now(), ms)); }

// Waits one poll interval, cut short when the device has input: then the
// byte is taken at once. A descriptor that reports input but yields none
// (the null device, a hung-up line) makes it sleep out the interval rather
// than spin. True when a byte was taken.
bool WaitInterval(int32_t handle, uint8_t* byte, uint32_t intervalMs) {
  // Fixed once for the whole wait; each pass recomputes what is left, so signals cannot stretch
  // the interval.
  const struct timespec deadline = AddMillis(Now(), intervalMs);
  struct timespec left;
  while (Remaining(deadline, &left)) {
    XPLPort* port = Lookup(handle);
    if (!port) return false;
    struct pollfd p = {port->fd, POLLIN, 0};
    int rc = ppoll(&p, 1, &left, nullptr);
    if (rc == 0) return false;
    if (rc < 0 && errno == EINTR) continue;
    // ppoll also wakes for a hang-up or an error, which were not asked for, so a positive result
    // does not promise a byte.
    if (rc > 0 && XPLGetChar(handle, byte)) return true;
    SleepUntil(deadline);
    return false;
  }
  return false;
}

}  // namespace

// Each step that fails undoes the earlier ones: the device is closed before FreePort gives up the
// slot and the memory.
int32_t XPLOpen(const XPLDCB* dcb, int32_t bufferSize, int32_t /*reserved*/, void* traceUserData,
                XPLTraceCallback traceCallback) {
  if (!dcb) return 0;
  XPLPort* port = AllocatePort(bufferSize);
  if (!port) return 0;
  if (!OpenDevice(port, dcb)) {
    FreePort(port);
    return 0;
  }
  if (!ConfigureLine(port, dcb)) {
    CloseDevice(port);
    FreePort(port);
    return 0;
  }
  // Comes before the modem read so that the port's first state read is already traced.
  ChooseTrace(port, traceUserData, traceCallback);
  ReadModemStatus(port, false, nullptr);  // a driver without modem lines is no failure
  // Published last, so Lookup cannot hand out a port that is still being set up.
  SetSlot(port->slot, SlotState::kOpen, port);
  return port->slot + 1;
}

int32_t XPLOpenNoTrace(const XPLDCB* dcb, int32_t bufferSize) {
  return XPLOpen(dcb, bufferSize, 0, nullptr, nullptr);
}

int32_t XPLOpenCompat(const XPLDCB* dcb, int32_t bufferSize) {
  return XPLOpenNoTrace(dcb, bufferSize);
}

int32_t XPLClose(int32_t handle) {
  XPLPort* port = nullptr;
  if (handle >= 1 && handle <= XPL_MAX_PORTS) {
    // Taken out of the table at once (reserved until it is freed), so a
    // second close of the same handle finds nothing.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const int32_t slot = handle - 1;
    if (g_table.state[slot] == SlotState::kOpen) {
      port = g_table.port[slot];
      g_table.state[slot] = SlotState::kReserved;
    }
  }
  // The device is released outside the lock. The slot is still reserved meanwhile, so no open can
  // take it before the port's memory is freed.
  if (port) {
    CloseDevice(port);
    FreePort(port);
  }
  return 1;
}

int32_t XPLGetChar(int32_t handle, uint8_t* byte) {
  XPLPort* port = Lookup(handle);
  if (!port || !byte) return 0;
  // The device is read only when the ring is empty, which keeps a run of single-byte calls from
  // making a system call each.
  if (port->ring->count == 0) XPLPortFill(port);
  return XPLRingTake(port->ring, byte);
}

int32_t XPLPeekChar(int32_t handle, int32_t n, uint8_t* byte) {
  XPLPort* port = Lookup(handle);
  if (!port || !byte) return 0;
  // Unlike XPLGetChar, this tops up the ring even when bytes are waiting, because the n-th byte
  // may still be in the device.
  XPLPortFill(port);
  return XPLRingPeek(port->ring, n, byte);
}

int32_t XPLUngetChar(int32_t handle, uint8_t byte) {
  XPLPort* port = Lookup(handle);
  if (!port) return 0;
  return XPLRingUnget(port->ring, byte);
}

int32_t XPLRead(int32_t handle, void* buffer, int32_t count) {
  XPLPort* port = Lookup(handle);
  if (!port || !buffer || count <= 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // The ring is refilled whenever it runs empty, so count may exceed its capacity. If 2 of 4 bytes
  // are there, the result is -2 and both are already in buffer.
  for (int32_t taken = 0; taken < count; ++taken) {
    if (port->ring->count == 0) XPLPortFill(port);
    if (!XPLRingTake(port->ring, out + taken)) return -taken;
  }
  return count;
}

int32_t XPLGetCharPoll(int32_t handle, uint8_t* byte, uint32_t timeoutMs, uint32_t intervalMs) {
  // An interval of 0 has to be refused: the elapsed time computed below would stay 0 and the loop
  // might never end.
  if (!Lookup(handle) || !byte || intervalMs == 0) return 0;
  for (uint64_t k = 1;; ++k) {
    if (XPLGetChar(handle, byte)) return 1;
    if (WaitInterval(handle, byte, intervalMs)) return 1;
    // Counts nominal intervals, not measured time. With a time-out of 100 and an interval of 10, k
    // = 11 gives 100, which is not above 100, and k = 12 gives 110, so the twelfth try is the
    // last. The 64-bit k keeps the product from wrapping at long time-outs.
    if ((k - 1) * intervalMs > timeoutMs) return 0;
  }
}

int32_t XPLGetCharTimeout(int32_t handle, uint8_t* byte, uint32_t timeoutMs) {
  return XPLGetCharPoll(handle, byte, timeoutMs, kDefaultPollIntervalMs);
}

int32_t XPLGetCharTimeoutSec(int32_t handle, uint8_t* byte, uint32_t timeoutSec) {
  // Saturate instead of wrapping into a short time-out.
  uint64_t ms = std::min<uint64_t>(static_cast<uint64_t>(timeoutSec) * 1000, UINT32_MAX);
  return XPLGetCharTimeout(handle, byte, static_cast<uint32_t>(ms));
}

int32_t XPLWrite(int32_t handle, const void* data, int32_t length) {
  XPLPort* port = Lookup(handle);
  if (!port || !data || length <= 0) return 0;
  ssize_t n = write(port->fd, data, static_cast<size_t>(length));
  // A line that can take nothing now and a failed write look the same to the caller, and neither
  // is traced.
  if (n <= 0) return 0;
  int32_t accepted = static_cast<int32_t>(n);
  Trace(port, XPL_TRACE_SENT, static_cast<const uint8_t*>(data), accepted);
  // A result of -3 means the first 3 bytes went out, so the caller goes on at data + 3.
  return accepted == length ? length : -accepted;
}

int32_t XPLPutChar(int32_t handle, uint8_t byte) { return XPLWrite(handle, &byte, 1) == 1 ? 1 : 0; }

int32_t XPLGetRxCount(int32_t handle) {
  XPLPort* port = Lookup(handle);
  return port ? port->ring->count : 0;
}

int32_t XPLFlushInput(int32_t handle) {
  XPLPort* port = Lookup(handle);
  if (!port) return 0;
  XPLRingReset(port->ring);
  // The result is ignored, so the call also returns 1 for the null device, which has no terminal
  // queue to flush.
  tcflush(port->fd, TCIFLUSH);
  return 1;
}

int32_t XPLFlushInputDelayed(int32_t handle, uint32_t delayMs) {
  SleepMillis(delayMs);
  return XPLFlushInput(handle);
}

int32_t XPLSetModemLines(int32_t handle, int32_t requests) {
  XPLPort* port = Lookup(handle);
  if (!port) return 0;
  int32_t lines = 0;
  // TIOCMSET writes the whole set of lines, so the requests are applied to the current state to
  // leave the other lines as they are.
  if (!ReadLines(port, &lines)) return 0;
  if (requests & XPL_SET_DTR) lines |= TIOCM_DTR;
  if (requests & XPL_CLR_DTR) lines &= ~TIOCM_DTR;
  if (requests & XPL_SET_RTS) lines |= TIOCM_RTS;
  if (requests & XPL_CLR_RTS) lines &= ~TIOCM_RTS;
  int32_t result = 1;
  if (!(port->mode & XPL_PORT_NO_MODEM)) {
    int value = lines;
    if (ioctl(port->fd, TIOCMSET, &value) != 0) {
      XDbgError("%s: put state flags: %s", port->devicePath, std::strerror(errno));
      result = 0;
    }
  }
  // Recording the new lines keeps a caller's own change from showing as one: after raising DTR on
  // the null device, the next status has XPL_MS_DTR without XPL_MS_DDTR.
  port->lineState = lines;
  TraceStatusWord(port, XPL_TRACE_STATE_SET, XPLModemStatusWord(lines, lines));
  return result;
}

int32_t XPLGetModemStatus(int32_t handle, uint16_t* status) {
  // Cleared before any check, so a bad handle or a failed read leaves 0 and not an old word.
  if (status) *status = 0;
  XPLPort* port = Lookup(handle);
  if (!port) return 0;
  return ReadModemStatus(port, true, status) ? 1 : 0;
}

int32_t XPLSetTraceCallback(void* userData, XPLTraceCallback callback) {
  bool hadComplete = false;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // The old pair is examined under the same lock that replaces it, so the warning below fits the
    // pair this call displaced. Replacing an incomplete pair gives no warning.
    hadComplete = g_table.traceUserData && g_table.traceCallback;
    g_table.traceUserData = userData;
    g_table.traceCallback = callback;
  }
  if (hadComplete) {
    if (userData && callback) {
      XDbgWarning("WARNING: Global trace settings are overwritten");
    } else {
      XDbgWarning("WARNING: Global trace settings are removed");
    }
  }
  return 1;
}

namespace {
// The tests compare this text exactly.
void WarnDeprecated() { XDbgWarning("DEPRICATED: Use XPLSetTraceCallback() instead"); }
}  // namespace

int32_t XPLSetTraceMode(int32_t /*handle*/, int32_t /*mode*/) {
  WarnDeprecated();
  return 0;
}

void XPLTraceText(int32_t /*handle*/, const char* /*text*/) { WarnDeprecated(); }

int32_t XPLGetVersion(void) { return XPL_VERSION; }
