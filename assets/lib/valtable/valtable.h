// The process-wide UPS value table: named, typed values with a numeric id
// and a byte size. Storage either belongs to the table or lies elsewhere
// (shared memory, a caller's buffer); the table frees only what it owns.
//
// The table is one memory list of VTBEntry records in insertion order. It is
// unusable until VTBInit. Lookups find the first entry with an id or name.
// Results are 1 for success and 0 for failure unless stated. No lock: one
// thread at a time.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_VALTABLE_H_
#define QUORVI_ASSETS_LIB_VALTABLE_VALTABLE_H_

#include <cstdint>
#include <cstdio>

// Type codes of the entries.
#define VTB_SHORT 1   // signed 16-bit
#define VTB_USHORT 2  // unsigned 16-bit
#define VTB_LONG 3    // signed 32-bit
#define VTB_ULONG 4   // unsigned 32-bit
#define VTB_DOUBLE 5  // 64-bit floating point
#define VTB_BYTE 6    // byte
#define VTB_STRING 7  // NUL-terminated text in a buffer of size bytes

// Size of the name field, terminator included.
#define VTB_NAME_SIZE 32
// Smallest buffer that VTBDump writes into.
#define VTB_DUMP_MIN 100

struct VTBEntry {
  int32_t id;
  int32_t type;
  int32_t size;  // bytes of storage: element size x count, or the text buffer
  void* data;
  char name[VTB_NAME_SIZE];
  int32_t reserved;  // always 0
  int32_t owned;     // 1 when the table allocated data and frees it
};

// Element size of a type code, 0 for an unknown code.
int32_t UMLGetTypeSize(int32_t type);
// Type code of a type name (SHORT ... STRING, case ignored), 0 for others.
int32_t VTBTypeFromName(const char* pszName);
// Name of a type code ("SHORT" ...), "unknown" for others.
const char* VTBTypeName(int32_t type);

// Empties the table and makes it ready (existing entries are not freed).
int VTBInit();
// Frees owned storage and all entries of a non-empty table and takes the
// table out of use; VTBInit must run before the next insertion.
int VTBFree();

// Appends an entry. Without storage (pData null), size zero-filled bytes are
// allocated and owned. A missing name, or one of 32 or more characters, is
// refused.
int VTBInsertNode(int32_t id, int32_t type, int32_t size, void* pData, const char* pszName);
// Appends a copy of a prepared entry (reserved set to 0; storage allocated
// and owned when data is null).
int VTBInsertEntry(const VTBEntry* pEntry);
// Removes the first entry with the id, freeing owned storage.
int VTBRemove(int32_t id);

// The first entry with the id. Each out may be null; pszName gets the name
// and must hold VTB_NAME_SIZE bytes.
int VTBGetEntry(int32_t id, int32_t* pType, int32_t* pSize, void** ppData, char* pszName);
// The first entry whose name equals the name exactly.
int VTBGetEntryByName(const char* pszName, int32_t* pId, int32_t* pType, int32_t* pSize,
                      void** ppData);
int VTBGetData(int32_t id, void** ppData);
int VTBGetDataByName(const char* pszName, void** ppData);
// Clears size bytes of pBuffer and copies the entry's size bytes into it.
int VTBCopyData(int32_t id, void* pBuffer);
int VTBCopyDataByName(const char* pszName, void* pBuffer);
// Copies size bytes from pSource into the entry's storage.
int VTBSetData(int32_t id, const void* pSource);
// Type name STRING: the text, cut to size - 1 characters and NUL-padded.
// DOUBLE: strtod of the text, at most size of its 8 bytes. Others: 0.
int VTBSetText(int32_t id, const char* pszTypeName, const char* pszText);
// The entry now refers to pData with that size; owned storage is freed.
int VTBSetDataPointer(int32_t id, void* pData, int32_t size);
// Size in bytes, or 0 when the id is missing.
int32_t VTBGetSize(int32_t id);
// Type code, or 0 when the id is missing.
int32_t VTBGetType(int32_t id);
int VTBGetId(const char* pszName, int32_t* pId);
int32_t VTBGetCount();

// Inserts a LONG placeholder named DUMMY001, DUMMY002, ... for an id that
// the table lacks. All placeholders share one 4-byte storage.
int VTBInsertDummy(int32_t id);

// One line per entry on standard output with its first element.
int VTBPrintEntry(int32_t id, int32_t type, int32_t size, const void* pData, const char* pszName);
int VTBPrintById(int32_t id);
int VTBPrintByName(const char* pszName);
// The whole table as text into a buffer of at least VTB_DUMP_MIN bytes; cut
// at the buffer's end and always terminated. 0 for a smaller buffer.
int VTBDump(char* pBuffer, int32_t bufferSize);
// One line per entry on standard output.
int VTBList();
// The table as XML at an indent level; the number of characters written, 0
// when the file is missing or the table is empty.
int32_t VTBWriteXml(FILE* pFile, int32_t indentLevel);

// Element i of a numeric entry widened to its natural type, read bytewise
// (elements that do not fit into size read as 0). For the text and XML
// writers of this library.
int64_t VTBElementInt(int32_t type, const void* pData, int32_t size, int32_t i);
double VTBElementDouble(const void* pData, int32_t size, int32_t i);
// Length of the text of a STRING storage, never beyond size.
int32_t VTBTextLength(const void* pData, int32_t size);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_VALTABLE_H_
