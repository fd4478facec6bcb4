/*
 * Keeps one process-wide list of typed values, each with an id, a name, a byte size and a pointer
 * to its storage, and offers lookup, copying, setting, printing and XML output on it. VTBInit must
 * run first; until then lookups find nothing and inserts fail. Lookups hand out a copy of the list
 * record, but its data pointer leads to the real storage, so writes through it are live. Storage
 * is either allocated here and freed with the entry, or belongs to the caller and is never freed
 * here. Nothing here takes a lock.
 */
#include "assets/lib/valtable/valtable.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/lib/qstd/qformat.h"
#include "assets/lib/tesskit/xmemlist.h"
#include "assets/lib/valtable/vtbformat.h"

namespace {

XMEMLIST g_table;                // cbData 0 until VTBInit
int32_t g_dummyPlaceholder = 0;  // shared storage of every dummy entry
// VTBFree doesn't reset it, so dummy names keep counting up for the life of the process.
long g_dummyCounter = 0;

// Size of the work buffer of one dump line.
constexpr size_t kDumpLineSize = 5120;

struct TypeInfo {
  int32_t code;
  const char* name;
  int32_t size;
};

// Element widths are those of the shared-memory and protocol formats, the
// same on the 32-bit target and on 64-bit machines.
static_assert(sizeof(int16_t) == 2 && sizeof(uint16_t) == 2, "SHORT and USHORT are 16 bits");
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "LONG and ULONG are 32 bits");
static_assert(sizeof(double) == 8, "DOUBLE is 64 bits");
static_assert(sizeof(VTBEntry::id) == 4 && sizeof(VTBEntry::type) == 4 &&
                  sizeof(VTBEntry::size) == 4,
              "entry id, type and size are 32 bits");

// The one place that ties type code, name and element width together; the size and name lookups
// walk it. STRING counts single characters, so its element count equals its byte size.
constexpr TypeInfo kTypes[] = {
    {VTB_SHORT, "SHORT", sizeof(int16_t)},  {VTB_USHORT, "USHORT", sizeof(uint16_t)},
    {VTB_LONG, "LONG", sizeof(int32_t)},    {VTB_ULONG, "ULONG", sizeof(uint32_t)},
    {VTB_DOUBLE, "DOUBLE", sizeof(double)}, {VTB_BYTE, "BYTE", sizeof(uint8_t)},
    {VTB_STRING, "STRING", sizeof(char)},
};

// The element size recorded in the list serves as the initialised mark: it equals the entry size
// only once VTBInit has set it.
bool InUse() { return XMemListGetSize(&g_table) == static_cast<int32_t>(sizeof(VTBEntry)); }

// The list search takes 0 as a match, as strcmp returns it, hence the inverted result.
int MatchId(void* pUser, const void* pElement) {
  return static_cast<const VTBEntry*>(pElement)->id == *static_cast<int32_t*>(pUser) ? 0 : 1;
}

// Value names are compared with case, unlike the type names in VTBTypeFromName.
int MatchName(void* pUser, const void* pElement) {
  return std::strcmp(static_cast<const VTBEntry*>(pElement)->name, static_cast<const char*>(pUser));
}

// The node of the first entry with the id (or name), its record copied out.
XMEMLISTNODE* FindById(int32_t id, VTBEntry* pEntry) {
  if (!InUse()) return nullptr;
  XMEMLISTNODE* node = XMemListFindIf(&g_table, &id, MatchId, nullptr);
  if (node != nullptr) XMemListGetData(&g_table, node, pEntry);
  return node;
}

XMEMLISTNODE* FindByName(const char* pszName, VTBEntry* pEntry) {
  if (!InUse() || pszName == nullptr) return nullptr;
  XMEMLISTNODE* node = XMemListFindIf(&g_table, const_cast<char*>(pszName), MatchName, nullptr);
  if (node != nullptr) XMemListGetData(&g_table, node, pEntry);
  return node;
}

// Acts on the caller's copy of the record. The list still holds the old pointer afterwards, so the
// caller must remove the node, write the record back or free the list.
void FreeOwned(VTBEntry* pEntry) {
  if (pEntry->owned) std::free(pEntry->data);
  pEntry->data = nullptr;
  pEntry->owned = 0;
}

// Copies a prepared record, allocating zero-filled storage when it has none.
int Append(VTBEntry entry) {
  if (!InUse()) return 0;
  entry.reserved = 0;
  // Ownership is decided here and not taken from the caller. A record copied from another entry
  // may carry its owned flag, and keeping that would free the same storage twice.
  entry.owned = 0;
  if (entry.data == nullptr) {
    if (entry.size < 0) return 0;
    // A size of 0 still allocates one byte, so an owned entry has a non-null pointer.
    entry.data = std::calloc(entry.size > 0 ? entry.size : 1, 1);
    if (entry.data == nullptr) return 0;
    entry.owned = 1;
  }
  if (XMemListAddTail(&g_table, &entry) == nullptr) {
    // Only storage allocated above is released on failure; a pointer the caller passed in stays
    // the caller's.
    if (entry.owned) std::free(entry.data);
    return 0;
  }
  return 1;
}

// Walks the table from the head, handing each record to fn.
template <typename Fn>
void ForEach(Fn fn) {
  if (!InUse()) return;
  VTBEntry entry;
  for (XMEMLISTNODE* node = XMemListGetHead(&g_table); node != nullptr;) {
    // The next node is fetched before fn runs, and fn sees a copy of the record, so what it does
    // to that copy doesn't change the list.
    node = XMemListGetNext(&g_table, node, &entry);
    fn(entry);
  }
}

int32_t ElementCount(const VTBEntry& e) {
  int32_t elem = UMLGetTypeSize(e.type);
  // Rounds down: 5 bytes of SHORT count as 2 elements, and an unknown type or an empty entry
  // counts as 0.
  return elem > 0 && e.size > 0 ? e.size / elem : 0;
}

// One dump line of an entry, numbered from 1, cut to the work buffer.
std::string DumpLine(int32_t number, const VTBEntry& e) {
  std::string line;
  const int32_t n = ElementCount(e);
  const char* name = e.name;
  switch (e.type) {
    case VTB_SHORT:
    case VTB_USHORT:
      qstd::appendFormat(line,
                         e.type == VTB_SHORT ? "\n%3d: %p %-20s SHORT  id:%-5d size:%-3d  %d"
                                             : "\n%3d: %p %-20s USHORT id:%-5d size:%-3d  %d",
                         number, e.data, name, e.id, e.size,
                         static_cast<int>(VTBElementInt(e.type, e.data, e.size, 0)));
      for (int32_t i = 1; i < n; ++i)
        qstd::appendFormat(line, ":%d", static_cast<int>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_LONG:
      qstd::appendFormat(line, "\n%3d: %p %-20s LONG   id:%-5d size:%-3d  %ld", number, e.data,
                         name, e.id, e.size,
                         static_cast<long>(VTBElementInt(e.type, e.data, e.size, 0)));
      for (int32_t i = 1; i < n; ++i)
        qstd::appendFormat(line, ":%ld",
                           static_cast<long>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_ULONG:
      qstd::appendFormat(line, "\n%3d: %p %-20s ULONG  id:%-5d size:%-3d  %lu", number, e.data,
                         name, e.id, e.size,
                         static_cast<unsigned long>(VTBElementInt(e.type, e.data, e.size, 0)));
      for (int32_t i = 1; i < n; ++i)
        qstd::appendFormat(line, ":%lu",
                           static_cast<unsigned long>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_DOUBLE:
      qstd::appendFormat(line, "\n%3d: %p %-20s DOUBLE id:%-5d size:%-3d  %f", number, e.data, name,
                         e.id, e.size, VTBElementDouble(e.data, e.size, 0));
      for (int32_t i = 1; i < n; ++i)
        qstd::appendFormat(line, ":%f", VTBElementDouble(e.data, e.size, i));
      break;
    case VTB_BYTE:
      qstd::appendFormat(line, "\n%3d: %p %-20s BYTE   id:%-5d size:%-3d  0x%02X", number, e.data,
                         name, e.id, e.size,
                         static_cast<unsigned>(VTBElementInt(e.type, e.data, e.size, 0)));
      for (int32_t i = 1; i < n; ++i)
        qstd::appendFormat(line, ":0x%02X",
                           static_cast<unsigned>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_STRING:
      // The precision limits the read to the entry's size, since the stored text need not be
      // terminated.
      qstd::appendFormat(line, "\n%3d: %p %-20s STRING id:%-5d size:%-3d  %.*s", number, e.data,
                         name, e.id, e.size, static_cast<int>(VTBTextLength(e.data, e.size)),
                         e.data ? static_cast<const char*>(e.data) : "");
      break;
    default:
      qstd::appendFormat(line, "\n%3d: %p %-20s (typ:%d) id:%-5d size:%-3d", number, e.data, name,
                         e.type, e.id, e.size);
      break;
  }
  // Leaves one byte of the 5120 for a terminator, so a line has at most 5119 characters.
  if (line.size() > kDumpLineSize - 1) line.resize(kDumpLineSize - 1);
  return line;
}

// One value element of the XML, with its indent.
std::string XmlEntry(const std::string& indent, const VTBEntry& e) {
  std::string out;
  // At least one val element is written even when the entry holds no whole element; its value is
  // then 0.
  const int32_t n = ElementCount(e) > 0 ? ElementCount(e) : 1;
  const char* in = indent.c_str();
  switch (e.type) {
    case VTB_SHORT:
    case VTB_USHORT:
      qstd::appendFormat(out,
                         e.type == VTB_SHORT
                             ? "%s<value name=\"%s\" id=\"%d\" type=\"SHORT\" size=\"%d\">"
                             : "%s<value name=\"%s\" id=\"%d\" type=\"USHORT\" size=\"%d\">",
                         in, e.name, e.id, e.size);
      for (int32_t i = 0; i < n; ++i)
        qstd::appendFormat(out, "<val><![CDATA[%d]]></val>",
                           static_cast<int>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_LONG:
    case VTB_ULONG:
      // ULONG entries are written with the type LONG as well.
      qstd::appendFormat(out, "%s<value name=\"%s\" id=\"%d\" type=\"LONG\" size=\"%d\">", in,
                         e.name, e.id, e.size);
      for (int32_t i = 0; i < n; ++i) {
        int64_t v = VTBElementInt(e.type, e.data, e.size, i);
        // The 64-bit value keeps a ULONG positive, so 4294967295 is written as such and not as -1.
        if (e.type == VTB_LONG)
          qstd::appendFormat(out, "<val><![CDATA[%ld]]></val>", static_cast<long>(v));
        else qstd::appendFormat(out, "<val><![CDATA[%lu]]></val>", static_cast<unsigned long>(v));
      }
      break;
    case VTB_DOUBLE:
      qstd::appendFormat(out, "%s<value name=\"%s\" id=\"%d\" type=\"DOUBLE\" size=\"%d\">", in,
                         e.name, e.id, e.size);
      for (int32_t i = 0; i < n; ++i)
        qstd::appendFormat(out, "<val><![CDATA[%f]]></val>", VTBElementDouble(e.data, e.size, i));
      break;
    case VTB_BYTE:
      qstd::appendFormat(out, "%s<value name=\"%s\" id=\"%d\" type=\"BYTE\" size=\"%d\">", in,
                         e.name, e.id, e.size);
      for (int32_t i = 0; i < n; ++i)
        qstd::appendFormat(out, "<val><![CDATA[0x%02X]]></val>",
                           static_cast<unsigned>(VTBElementInt(e.type, e.data, e.size, i)));
      break;
    case VTB_STRING:
      qstd::appendFormat(out,
                         "%s<value name=\"%s\" id=\"%d\" type=\"STRING\" size=\"%d\">"
                         "<val><![CDATA[%.*s]]></val>",
                         in, e.name, e.id, e.size, static_cast<int>(VTBTextLength(e.data, e.size)),
                         e.data ? static_cast<const char*>(e.data) : "");
      break;
    default:
      qstd::appendFormat(out, "%s<value name=\"%s\" id=\"%d\" type=\"%d\" size=\"%d\"/>", in,
                         e.name, e.id, e.type, e.size);
      // This element closes itself with "/>", so it must return before the closing tag is added
      // below.
      return out;
  }
  out += "</value>\n";
  return out;
}

}  // namespace

// 0 stands for an unknown type, so callers have to test it before dividing by it.
int32_t UMLGetTypeSize(int32_t type) {
  for (const TypeInfo& t : kTypes)
    if (t.code == type) return t.size;
  return 0;
}

int32_t VTBTypeFromName(const char* pszName) {
  if (pszName == nullptr) return 0;
  for (const TypeInfo& t : kTypes)
    if (strcasecmp(t.name, pszName) == 0) return t.code;
  return 0;
}

const char* VTBTypeName(int32_t type) {
  for (const TypeInfo& t : kTypes)
    if (t.code == type) return t.name;
  return "unknown";
}

// The 64-bit result holds the full range of LONG and ULONG alike. An index outside the entry, null
// data, a DOUBLE or an unknown type gives 0, which can't be told apart from a stored zero.
int64_t VTBElementInt(int32_t type, const void* pData, int32_t size, int32_t i) {
  const int32_t elem = UMLGetTypeSize(type);
  // The end of the element is computed in 64 bits so that a large index can't overflow. For SHORT
  // in 4 bytes, index 1 ends at 4 and is read; index 2 would end at 6 and gives 0.
  if (pData == nullptr || elem == 0 || i < 0 || (static_cast<int64_t>(i) + 1) * elem > size)
    return 0;
  const unsigned char* p = static_cast<const unsigned char*>(pData) + static_cast<size_t>(i) * elem;
  switch (type) {
    case VTB_SHORT:
      return vtb::Load<int16_t>(p);
    case VTB_USHORT:
      return vtb::Load<uint16_t>(p);
    case VTB_LONG:
      return vtb::Load<int32_t>(p);
    case VTB_ULONG:
      return vtb::Load<uint32_t>(p);
    case VTB_BYTE:
    case VTB_STRING:
      return *p;
    default:
      return 0;
  }
}

double VTBElementDouble(const void* pData, int32_t size, int32_t i) {
  if (pData == nullptr || i < 0 || (static_cast<int64_t>(i) + 1) * 8 > size) return 0.0;
  return vtb::Load<double>(static_cast<const unsigned char*>(pData) + static_cast<size_t>(i) * 8);
}

// Stops at the first NUL or at the entry's size, whichever comes first, so text that fills its
// storage completely has its full size as length.
int32_t VTBTextLength(const void* pData, int32_t size) {
  if (pData == nullptr || size <= 0) return 0;
  return static_cast<int32_t>(strnlen(static_cast<const char*>(pData), size));
}

int VTBInit() {
  XMemListInit(&g_table, sizeof(VTBEntry));
  return 1;
}

int VTBFree() {
  if (!InUse() || XMemListIsEmpty(&g_table)) return 1;
  // Owned storage has to go first, while the records that point to it still exist. Caller storage,
  // such as a shared segment or the dummy placeholder, is left alone.
  ForEach([](VTBEntry e) { FreeOwned(&e); });
  XMemListFree(&g_table);
  return 1;
}

// With a null pData the table allocates zero-filled storage of the given size; otherwise the entry
// refers to pData, which must outlive it. Neither the type nor an id already in use is checked,
// and a second entry with the same id stays hidden behind the first.
int VTBInsertNode(int32_t id, int32_t type, int32_t size, void* pData, const char* pszName) {
  if (pszName == nullptr) return 0;
  // A name that needs the whole buffer leaves no room for its terminator, so it is refused, not
  // shortened.
  if (std::strlen(pszName) >= VTB_NAME_SIZE) {
    std::printf("ERR: VTBInsertNode(): VarName <%s> longer than bufsize <%d>\n", pszName,
                VTB_NAME_SIZE);
    return 0;
  }
  if (size < 0) return 0;
  VTBEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.id = id;
  entry.type = type;
  entry.size = size;
  entry.data = pData;
  std::strcpy(entry.name, pszName);
  return Append(entry);
}

int VTBInsertEntry(const VTBEntry* pEntry) {
  if (pEntry == nullptr) return 0;
  VTBEntry entry = *pEntry;
  // Here an overlong or unterminated name is cut instead of refused, which keeps later strcmp
  // calls inside the record.
  entry.name[VTB_NAME_SIZE - 1] = '\0';
  return Append(entry);
}

// Removes only the first entry with the id; a later duplicate then becomes the one that lookups
// find.
int VTBRemove(int32_t id) {
  VTBEntry entry;
  XMEMLISTNODE* node = FindById(id, &entry);
  if (node == nullptr) return 0;
  FreeOwned(&entry);
  XMemListRemove(&g_table, node);
  return 1;
}

namespace {
// Copies the fields of a found entry to the outs that are given.
int Report(const VTBEntry& e, int32_t* pId, int32_t* pType, int32_t* pSize, void** ppData,
           char* pszName) {
  if (pId) *pId = e.id;
  if (pType) *pType = e.type;
  if (pSize) *pSize = e.size;
  if (ppData) *ppData = e.data;
  // Copies the full name field whatever the length of the name, so the caller's buffer must have
  // VTB_NAME_SIZE bytes.
  if (pszName) std::memcpy(pszName, e.name, VTB_NAME_SIZE);
  return 1;
}
}  // namespace

// The address returned is the entry's own storage, not a copy. For owned storage it is valid until
// the entry is removed, repointed or freed with the table.
int VTBGetEntry(int32_t id, int32_t* pType, int32_t* pSize, void** ppData, char* pszName) {
  VTBEntry e;
  if (FindById(id, &e) == nullptr) return 0;
  return Report(e, nullptr, pType, pSize, ppData, pszName);
}

int VTBGetEntryByName(const char* pszName, int32_t* pId, int32_t* pType, int32_t* pSize,
                      void** ppData) {
  VTBEntry e;
  if (FindByName(pszName, &e) == nullptr) return 0;
  return Report(e, pId, pType, pSize, ppData, nullptr);
}

int VTBGetData(int32_t id, void** ppData) {
  return VTBGetEntry(id, nullptr, nullptr, ppData, nullptr);
}

int VTBGetDataByName(const char* pszName, void** ppData) {
  return VTBGetEntryByName(pszName, nullptr, nullptr, nullptr, ppData);
}

namespace {
// The buffer must hold the entry's whole size, which VTBGetSize reports; no length is passed in to
// check it. An entry without storage yields zeros.
int CopyOut(const VTBEntry& e, void* pBuffer) {
  if (pBuffer == nullptr || e.size < 0) return 0;
  std::memset(pBuffer, 0, e.size);
  if (e.data != nullptr) std::memcpy(pBuffer, e.data, e.size);
  return 1;
}
}  // namespace

int VTBCopyData(int32_t id, void* pBuffer) {
  VTBEntry e;
  return FindById(id, &e) != nullptr ? CopyOut(e, pBuffer) : 0;
}

int VTBCopyDataByName(const char* pszName, void* pBuffer) {
  VTBEntry e;
  return FindByName(pszName, &e) != nullptr ? CopyOut(e, pBuffer) : 0;
}

int VTBSetData(int32_t id, const void* pSource) {
  VTBEntry e;
  if (pSource == nullptr || FindById(id, &e) == nullptr || e.data == nullptr || e.size < 0)
    return 0;
  // Reads exactly the entry's size from pSource, whatever its type. For an entry that refers to a
  // shared segment this writes into the segment.
  std::memcpy(e.data, pSource, e.size);
  return 1;
}

int VTBSetText(int32_t id, const char* pszTypeName, const char* pszText) {
  VTBEntry e;
  if (pszText == nullptr || FindById(id, &e) == nullptr || e.data == nullptr || e.size <= 0)
    return 0;
  // The conversion follows the type name passed in, not the type stored in the entry, so the
  // caller has to name the matching one.
  switch (VTBTypeFromName(pszTypeName)) {
    case VTB_STRING: {
      char* out = static_cast<char*>(e.data);
      // One byte is kept for the terminator: with size 4, "abcdef" is stored as "abc" and a NUL.
      // The rest is zeroed so that nothing of a longer old text remains.
      size_t n = strnlen(pszText, e.size - 1);
      std::memcpy(out, pszText, n);
      std::memset(out + n, 0, e.size - n);
      return 1;
    }
    case VTB_DOUBLE: {
      double d = std::strtod(pszText, nullptr);
      // Writes at most one DOUBLE: in an entry with several elements only the first changes. Text
      // that isn't a number stores 0.0 and still returns 1.
      std::memcpy(e.data, &d, e.size < 8 ? e.size : 8);
      return 1;
    }
    default:
      return 0;
  }
}

// New storage remains the caller's: the entry's old storage is freed if the table owned it, and
// the owned flag is cleared with it.
int VTBSetDataPointer(int32_t id, void* pData, int32_t size) {
  VTBEntry e;
  XMEMLISTNODE* node = FindById(id, &e);
  if (node == nullptr) return 0;
  // Repointing at the storage it already has must not free it.
  if (pData != e.data) FreeOwned(&e);
  e.data = pData;
  e.size = size;
  // The lookup returned a copy, so without this write the list would keep pointing at the storage
  // just freed.
  XMemListSetData(&g_table, node, &e);
  return 1;
}

// 0 means either no such entry or an entry of size 0.
int32_t VTBGetSize(int32_t id) {
  VTBEntry e;
  return FindById(id, &e) != nullptr ? e.size : 0;
}

int32_t VTBGetType(int32_t id) {
  VTBEntry e;
  return FindById(id, &e) != nullptr ? e.type : 0;
}

int VTBGetId(const char* pszName, int32_t* pId) {
  return VTBGetEntryByName(pszName, pId, nullptr, nullptr, nullptr);
}

int32_t VTBGetCount() { return InUse() ? XMemListGetCount(&g_table) : 0; }

// All dummies share one LONG, so a value set through one of them shows in every other. The first
// name is DUMMY001, and the counter moves on even if the insert fails.
int VTBInsertDummy(int32_t id) {
  char name[VTB_NAME_SIZE];
  std::snprintf(name, sizeof name, "DUMMY%03ld", ++g_dummyCounter);
  std::printf("inserted dummy into valtable name:%s id:%d\n", name, id);
  return VTBInsertNode(id, VTB_LONG, sizeof g_dummyPlaceholder, &g_dummyPlaceholder, name);
}

int VTBPrintEntry(int32_t id, int32_t type, int32_t size, const void* pData, const char* pszName) {
  if (pszName == nullptr) return 0;
  // The address shown is that of the storage of the entry with the id.
  void* shown = const_cast<void*>(pData);
  VTBEntry byId;
  // The value printed comes from pData and only the address from the table, so a caller may print
  // a copy and still see where the live value is.
  if (FindById(id, &byId) != nullptr) shown = byId.data;
  switch (type) {
    case VTB_SHORT:
    case VTB_USHORT:
    case VTB_LONG:
    case VTB_ULONG:
      std::printf("Name:%s (%p) ID:%d Type:%s Size:%d Val:%d\n", pszName, shown, id,
                  VTBTypeName(type), size, static_cast<int>(VTBElementInt(type, pData, size, 0)));
      break;
    case VTB_DOUBLE:
      std::printf("Name:%s (%p) ID:%d Type:DOUBLE Size:%d Val:%f\n", pszName, shown, id, size,
                  VTBElementDouble(pData, size, 0));
      break;
    case VTB_STRING:
      std::printf("Name:%s (%p) ID:%d Type:STRING Size:%d Val:%.*s\n", pszName, shown, id, size,
                  static_cast<int>(VTBTextLength(pData, size)),
                  pData ? static_cast<const char*>(pData) : "");
      break;
    default:
      std::printf("Name:%s (%p) ID:%d Type:unknown Size:%d &Val:%p\n", pszName, shown, id, size,
                  pData);
      break;
  }
  return 1;
}

int VTBPrintById(int32_t id) {
  VTBEntry e;
  if (FindById(id, &e) == nullptr) return 0;
  return VTBPrintEntry(e.id, e.type, e.size, e.data, e.name);
}

int VTBPrintByName(const char* pszName) {
  VTBEntry e;
  if (FindByName(pszName, &e) == nullptr) return 0;
  return VTBPrintEntry(e.id, e.type, e.size, e.data, e.name);
}

// Returns 1 even when the text was cut to fit; 0 means only a null or too small buffer. An empty
// table gives an empty string without the header.
int VTBDump(char* pBuffer, int32_t bufferSize) {
  if (pBuffer == nullptr || bufferSize < VTB_DUMP_MIN) return 0;
  pBuffer[0] = '\0';
  const int32_t count = VTBGetCount();
  if (count == 0) return 1;
  size_t used = 0;
  const size_t cap = static_cast<size_t>(bufferSize) - 1;
  auto add = [&](const std::string& text) {
    // Copies what still fits. cap leaves out the last byte, so the terminator written after each
    // piece stays inside the buffer.
    size_t n = text.size() < cap - used ? text.size() : cap - used;
    std::memcpy(pBuffer + used, text.data(), n);
    used += n;
    pBuffer[used] = '\0';
    return used < cap;
  };
  std::string header;
  qstd::appendFormat(header,
                     "ValTable at 0x%p. %d values.\n"
                     "=========================================================\n",
                     static_cast<void*>(&g_table), count);
  if (!add(header)) return 1;
  int32_t number = 0;
  bool room = true;
  ForEach([&](const VTBEntry& e) {
    // The walk can't be stopped early, so once the buffer is full the remaining entries are passed
    // over without formatting them.
    if (room) room = add(DumpLine(++number, e));
  });
  return 1;
}

// Lists just the first element of each value, or the text of a STRING. Entries of an unknown type
// are left out, and an empty table still returns 1.
int VTBList() {
  ForEach([](const VTBEntry& e) {
    switch (e.type) {
      case VTB_SHORT:
      case VTB_USHORT:
        std::printf("%s %d  %d  %d  %d\n", e.name, e.id, e.type, e.size,
                    static_cast<int>(VTBElementInt(e.type, e.data, e.size, 0)));
        break;
      case VTB_LONG:
      case VTB_ULONG:
        // Both as a signed 32-bit long, as the 32-bit target lists them:
        // a ULONG above 2^31 - 1 shows negative.
        std::printf("%s %d  %d  %d  %ld\n", e.name, e.id, e.type, e.size,
                    static_cast<long>(static_cast<int32_t>(
                        static_cast<uint32_t>(VTBElementInt(e.type, e.data, e.size, 0)))));
        break;
      case VTB_DOUBLE:
        std::printf("%s %d  %d  %d  %f\n", e.name, e.id, e.type, e.size,
                    VTBElementDouble(e.data, e.size, 0));
        break;
      case VTB_BYTE:
        std::printf("%s %d  %d  %d  %c\n", e.name, e.id, e.type, e.size,
                    static_cast<int>(VTBElementInt(e.type, e.data, e.size, 0)));
        break;
      case VTB_STRING:
        std::printf("%s %d  %d  %d  %.*s\n", e.name, e.id, e.type, e.size,
                    static_cast<int>(VTBTextLength(e.data, e.size)),
                    e.data ? static_cast<const char*>(e.data) : "");
        break;
      default:
        break;
    }
  });
  return 1;
}

// Returns the number of bytes written, or 0 for a null file or an empty table, when not even the
// outer element is written. The text is built in memory first and written in one call.
int32_t VTBWriteXml(FILE* pFile, int32_t indentLevel) {
  if (pFile == nullptr || VTBGetCount() == 0) return 0;
  const int32_t level = indentLevel > 0 ? indentLevel : 0;
  // Each level is three spaces and the values go one level deeper: level 2 gives 6 for the outer
  // tags and 9 for the entries. A negative level counts as 0.
  const std::string outer(static_cast<size_t>(level) * 3, ' ');
  const std::string inner(static_cast<size_t>(level) * 3 + 3, ' ');
  std::string text = outer + "<values>\n";
  ForEach([&](const VTBEntry& e) { text += XmlEntry(inner, e); });
  text += outer + "</values>\n";
  return static_cast<int32_t>(std::fwrite(text.data(), 1, text.size(), pFile));
}
