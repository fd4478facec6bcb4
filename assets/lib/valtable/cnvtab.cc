/*
 * Builds arrays of typed pointers into value-table storage and converts them to and from a line of
 * text. The builders allocate a zeroed array, point its first three entries at the header words
 * inside the table itself, and leave the rest to the caller or fill it by id. Entries own no data:
 * freeing a table releases the array alone, and the storage behind it must outlive the entries.
 * Both text directions walk the entries in order, so position alone ties a field to its value.
 */
#include "assets/lib/valtable/cnvtab.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/lib/tesskit/xdebug.h"
#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/valtable.h"

namespace uml {

// A count of zero or less takes the same path as exhausted memory: a report and null. Zeroed
// entries have type 0 and null data, which both text conversions accept.
UMLCnvEntry* NewEntries(int32_t count, const char* pszCaller) {
  const long bytes = static_cast<long>(count) * static_cast<long>(sizeof(UMLCnvEntry));
  void* p = count > 0 ? std::calloc(count, sizeof(UMLCnvEntry)) : nullptr;
  if (p == nullptr) XDbgError("%s(): malloc(%ld) failed !\n", pszCaller, bytes);
  return static_cast<UMLCnvEntry*>(p);
}

}  // namespace uml

namespace {

// n + 3 entries with the header entries filled; false when memory runs out.
bool AllocateWithHeader(UMLCnvTab* pTab, int32_t n, const char* pszCaller) {
  const int32_t count = n + UML_HEADER_ENTRIES;
  UMLCnvEntry* entries = uml::NewEntries(count, pszCaller);
  if (entries == nullptr) return false;
  // The table changes only after the allocation succeeded. Entries it already had are not freed
  // here, so the caller must do that first.
  pTab->entries = entries;
  pTab->count = count;
  UMLFillHeader(pTab, count);
  return true;
}

// Whole elements that fit in size: 7 bytes of 2-byte elements give 3. The cap keeps the result
// within uint16_t, where 65536 would otherwise wrap to 0.
uint16_t CountOf(int32_t size, int32_t elem) {
  int32_t n = elem > 0 && size > 0 ? size / elem : 0;
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

}  // namespace

void UMLSetHeader(int16_t* pHeader, int16_t second, int16_t third) {
  if (pHeader == nullptr) return;
  pHeader[0] = 0;
  pHeader[1] = second;
  pHeader[2] = third;
}

void UMLFillHeader(UMLCnvTab* pTab, int32_t count) {
  // The entries point into *pTab, so a copied or moved table would still refer to the header of
  // the old one.
  for (int32_t i = 0; i < UML_HEADER_ENTRIES && i < count; ++i)
    pTab->entries[i] = UMLCnvEntry{VTB_SHORT, &pTab->header[i], 1};
}

int UMLBuildRawCnvTab(UMLCnvTab* pTab, int32_t n) {
  if (pTab == nullptr || n < 0) return 0;
  return AllocateWithHeader(pTab, n, "UMLBuildRawCnvTab") ? 1 : 0;
}

namespace {

// Entry from the fields of a value-table entry; 0 for an unknown type.
int EntryFromFields(UMLCnvEntry* pEntry, int32_t type, int32_t size, void* data) {
  const int32_t elem = UMLGetTypeSize(type);
  // Leaves *pEntry untouched when the type is unknown.
  if (elem == 0) return 0;
  *pEntry = UMLCnvEntry{type, data, CountOf(size, elem)};
  return 1;
}

}  // namespace

int UMLEntryFromId(UMLCnvEntry* pEntry, int32_t id) {
  int32_t type = 0, size = 0;
  void* data = nullptr;
  if (!VTBGetEntry(id, &type, &size, &data, nullptr)) return 0;
  return EntryFromFields(pEntry, type, size, data);
}

// Needed beside the lookup by id because several entries may share one id.
int UMLEntryFromName(UMLCnvEntry* pEntry, const char* pszName) {
  int32_t type = 0, size = 0;
  void* data = nullptr;
  if (!VTBGetEntryByName(pszName, nullptr, &type, &size, &data)) return 0;
  return EntryFromFields(pEntry, type, size, data);
}

int UMLBuildCnvTabWithHeaderEx(UMLCnvTab* pTab, const int32_t* pIds, int32_t n) {
  if (pTab == nullptr) return 0;
  // Stands for a total of 0 entries, and must be tested before negative counts are refused.
  if (n == -UML_HEADER_ENTRIES) {
    pTab->entries = nullptr;
    pTab->count = 0;
    return 1;
  }
  if (n < 0 || (n > 0 && pIds == nullptr)) return 0;
  if (!AllocateWithHeader(pTab, n, "UMLBuildCnvTabWithHeaderEx")) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!UMLEntryFromId(&pTab->entries[UML_HEADER_ENTRIES + i], pIds[i])) {
      // Drops the header and the entries filled so far, so a failed build never leaves a partial
      // table.
      UMLFreeCnvTab(pTab);
      return 0;
    }
  }
  return 1;
}

void UMLFreeCnvTab(UMLCnvTab* pTab) {
  if (pTab == nullptr) return;
  std::free(pTab->entries);
  pTab->entries = nullptr;
  pTab->count = 0;
}

char* UMLCnvTabToText(const UMLCnvEntry* pEntries, int32_t count, char separator) {
  if (pEntries == nullptr && count > 0) return nullptr;
  std::string out;
  out.reserve(512);
  for (int32_t i = 0; i < count; ++i) {
    const UMLCnvEntry& e = pEntries[i];
    if (e.type == VTB_STRING) {
      if (e.data != nullptr)
        out.append(static_cast<const char*>(e.data), VTBTextLength(e.data, e.count));
    } else {
      const int32_t elem = UMLGetTypeSize(e.type);
      // An unknown type has size 0 and writes no elements. Without storage each element is written
      // as 0, so a count of 3 gives "0:0:0".
      for (int32_t k = 0; elem > 0 && k < e.count; ++k) {
        if (k > 0) out += ':';
        if (e.data != nullptr)
          uml::AppendNumber(out, e.type, static_cast<const char*>(e.data) + k * elem, true);
        else out += '0';
      }
    }
    // Follows the last entry too, because reading back requires a separator after every field.
    out += separator;
  }
  return uml::NewText(out);
}

int UMLTextToCnvTab(const UMLCnvEntry* pEntries, int32_t count, const char* pszText,
                    char separator) {
  if (pszText == nullptr || (pEntries == nullptr && count > 0)) return 0;
  size_t pos = 0;
  std::string field;
  for (int32_t i = 0; i < count; ++i) {
    const UMLCnvEntry& e = pEntries[i];
    if (!uml::NextField(pszText, pos, separator, field)) return 0;
    // Tested after the field was taken, so that the following entries still meet their own fields.
    if (e.data == nullptr) continue;
    if (e.type == VTB_STRING) {
      uml::StoreText(field, e.data, e.count);
      continue;
    }
    const int32_t elem = UMLGetTypeSize(e.type);
    size_t start = 0;
    for (int32_t k = 0; elem > 0 && k < e.count; ++k) {
      // Element k: up to the next ':'; missing and empty elements read as 0.
      std::string element;
      if (start <= field.size()) {
        size_t colon = field.find(':', start);
        element =
            field.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // One past the end marks the field as used up. With count 3, "5:7" gives 5, then 7 with
        // start becoming 4, and the third element is set to 0. Elements beyond the count are
        // ignored.
        start = colon == std::string::npos ? field.size() + 1 : colon + 1;
      }
      void* p = static_cast<char*>(e.data) + k * elem;
      if (element.empty()) std::memset(p, 0, elem);
      else uml::ParseNumber(e.type, element, p);
    }
  }
  return 1;
}
