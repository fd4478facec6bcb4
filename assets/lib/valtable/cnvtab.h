// Conversion tables: lists of references to value-table entries, in a fixed
// order, written as one line of text (elements joined by ':', values ended by
// a separator) and read back into the same storage. A table made with a
// header starts with three SHORT entries on its three header words; the
// first word carries the protocol command the table answers.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_CNVTAB_H_
#define QUORVI_ASSETS_LIB_VALTABLE_CNVTAB_H_

#include <cstdint>

// Number of header entries.
#define UML_HEADER_ENTRIES 3
// Size of the definition profile path, terminator included.
#define UML_PATH_SIZE 260

struct UMLCnvEntry {
  int32_t type;  // value-table type code
  void* data;
  uint16_t count;  // elements; for STRING the buffer size
};

struct UMLCnvTab {
  UMLCnvEntry* entries;  // owned (malloc)
  int32_t count;
  char* section;  // definition profile section (model) name
  char path[UML_PATH_SIZE];
  int16_t header[3];  // initially 1, 0, 0
};

// header becomes (0, second, third).
void UMLSetHeader(int16_t* pHeader, int16_t second, int16_t third);
// Fills the first count (at most three) entries with the header entries.
void UMLFillHeader(UMLCnvTab* pTab, int32_t count);
// Allocates n + 3 zeroed entries and fills the header entries; the other n
// are the caller's.
int UMLBuildRawCnvTab(UMLCnvTab* pTab, int32_t n);
// The header entries, then one entry per id from the value table. 1 when
// all were filled; 0 (and no entries) when an id is missing, its type is
// unknown or memory runs out. n = -3 gives the count 0 and allocates nothing.
int UMLBuildCnvTabWithHeaderEx(UMLCnvTab* pTab, const int32_t* pIds, int32_t n);
// Frees the entries of a table; count 0.
void UMLFreeCnvTab(UMLCnvTab* pTab);
// Entry from the value-table entry of an id: type, data and element count.
int UMLEntryFromId(UMLCnvEntry* pEntry, int32_t id);
// The same from the value-table entry of that name.
int UMLEntryFromName(UMLCnvEntry* pEntry, const char* pszName);

// The entries as text, each ended by the separator; a new text (free() it).
// BYTE elements are decimal numbers in both directions.
char* UMLCnvTabToText(const UMLCnvEntry* pEntries, int32_t count, char separator);
// Reads the text back into the entries' storage; 1 when every entry was
// read, 0 when an entry's separator is missing (earlier entries keep what
// was read).
int UMLTextToCnvTab(const UMLCnvEntry* pEntries, int32_t count, const char* pszText,
                    char separator);

namespace uml {

// count zeroed entries (malloc), or null with "<caller>(): malloc(<bytes>)
// failed !" on the debug report.
UMLCnvEntry* NewEntries(int32_t count, const char* pszCaller);

}  // namespace uml

#endif  // QUORVI_ASSETS_LIB_VALTABLE_CNVTAB_H_
