/*
 * Builds the info table and the value table from a definition file and the value store, and
 * converts them to and from text with '|' between the items. UMLBuildTable and UMLBuildTableEx
 * share BuildTable: UMLPrepareTable settles path, section and entry count, then the builder for
 * the kind fills the entries. A table once built is reused until UMLFreeTable, so another section
 * or path has no effect before that. The remaining functions read the definition file directly.
 * Tables and section names are file-level variables without locking.
 */
#include "assets/lib/valtable/cnvdefs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/lib/tesskit/xdebug.h"
#include "assets/lib/tesskit/xtext.h"
#include "assets/lib/valtable/upsdef.h"
#include "assets/lib/valtable/valtable.h"

// The order matters: it sets the position of these entries in the info table, right after the
// header and the version entry.
const int32_t UMLFixedInfoIds[UML_FIXED_INFO_IDS] = {
    0x2032, 0x2033, 0x2101, 0x2036, 0x2037, 0x2038, 0x1008, 0x2031, 0x2001,
    0x2002, 0x2034, 0x2035, 0x202A, 0x202B, 0x202C, 0x202D, 0x227D, 0x2113,
};

namespace {

// Buffer size of the unbounded definition reader.
constexpr int32_t kDefinitionSize = 8192;

UMLCnvTab g_info = {nullptr, 0, nullptr, "", {1, 0, 0}};
UMLCnvTab g_values = {nullptr, 0, nullptr, "", {1, 0, 0}};
// A prepared table points into its section buffer instead of owning the name, so the buffers have
// to live as long as the tables.
char g_infoSection[UML_SECTION_SIZE];
char g_valueSection[UML_SECTION_SIZE];
// The info table stores the address of this variable, so it needs static storage.
uint16_t g_infoVersion = 64;

char* SectionBuffer(int32_t kind) {
  return kind == UML_INFO_TABLE    ? g_infoSection
         : kind == UML_VALUE_TABLE ? g_valueSection
                                   : nullptr;
}

// Any kind but the info table gives the value list, so callers must have ruled out unknown kinds
// before.
uml::IdList ListOf(int32_t kind) {
  return kind == UML_INFO_TABLE ? uml::IdList::kInfo : uml::IdList::kValue;
}

void ResetHeader(UMLCnvTab* pTab, int16_t first) {
  pTab->header[0] = first;
  pTab->header[1] = 0;
  pTab->header[2] = 0;
}

// Copies the model name (given, or the text of value id 4104) into buf.
bool SectionName(const char* pszSection, char* buf) {
  if (pszSection != nullptr) {
    StrCopyN(buf, pszSection, UML_SECTION_SIZE);
    return true;
  }
  void* data = nullptr;
  int32_t size = 0;
  if (!VTBGetEntry(UML_MODEL_ID, nullptr, &size, &data, nullptr) || data == nullptr) return false;
  // The stored data comes with a size; the std::string takes just the text length and adds the
  // terminator that StrCopyN relies on.
  const std::string name(static_cast<const char*>(data), VTBTextLength(data, size));
  StrCopyN(buf, name.c_str(), UML_SECTION_SIZE);
  return true;
}

}  // namespace

int UMLBuildInfoTabEx(UMLCnvTab* pTab) {
  // The header, version and fixed entries below are written without another check of the index, so
  // UML_INFO_EXTRA has to cover them all.
  if (pTab == nullptr || pTab->entries == nullptr || pTab->count < UML_INFO_EXTRA) return 0;
  UMLFillHeader(pTab, pTab->count);
  int32_t next = UML_HEADER_ENTRIES;
  pTab->entries[next++] = UMLCnvEntry{VTB_USHORT, &g_infoVersion, 1};
  for (int32_t id : UMLFixedInfoIds)
    if (!UMLEntryFromId(&pTab->entries[next++], id)) return 0;

  uml::DefProfile def(pTab->path);
  // Without a definition file or section the table is complete with its fixed part.
  if (!def.isOpen() || pTab->section == nullptr) return 1;
  const int32_t listed = def.countIds(pTab->section, uml::IdList::kInfo);
  // The file is opened again after the entries were counted. The check against count keeps a list
  // that has grown since then from running past the array.
  for (int32_t i = 0; i < listed && next < pTab->count; ++i) {
    int32_t id = 0, type = 0;
    if (!def.getId(pTab->section, uml::IdList::kInfo, i, &id)) return 0;
    // Listed info ids must already be in the value table and have a type of known size; otherwise
    // the whole build fails.
    if (!VTBGetEntry(id, &type, nullptr, nullptr, nullptr)) {
      XDbgInfo("ERROR PWRLIB:UMLBuildInfoTabEx: VTBGetEntry() for VARID <%d> FAILED\n", id);
      return 0;
    }
    if (UMLGetTypeSize(type) == 0) {
      XDbgInfo("ERROR: PWRLIB:UMLBuildInfoTabEx: UMLGetTypeSize(%d) FAILED\n", type);
      return 0;
    }
    UMLEntryFromId(&pTab->entries[next++], id);
  }
  return 1;
}

int UMLBuildValueTab(UMLCnvTab* pTab) {
  if (pTab == nullptr || pTab->entries == nullptr || pTab->count < UML_HEADER_ENTRIES) return 0;
  UMLFillHeader(pTab, pTab->count);
  uml::DefProfile def(pTab->path);
  if (!def.isOpen() || pTab->section == nullptr) return 1;
  const int32_t listed = def.countIds(pTab->section, uml::IdList::kValue);
  int32_t next = UML_HEADER_ENTRIES;
  for (int32_t i = 0; i < listed && next < pTab->count; ++i) {
    int32_t id = 0;
    if (!def.getId(pTab->section, uml::IdList::kValue, i, &id)) return 0;
    // Unlike the info table, an unknown id is no error here: a dummy is inserted first so that the
    // entry can then be made from it.
    if (!VTBGetEntry(id, nullptr, nullptr, nullptr, nullptr)) VTBInsertDummy(id);
    if (!UMLEntryFromId(&pTab->entries[next++], id)) return 0;
  }
  return 1;
}

// Builds a table from names separated by '|', one entry per name in the same order. Each name is
// looked up in the value table first and in the definition file second; one unknown name fails the
// whole call. Entries already in pTab are replaced without being freed, so pass a table that has
// none.
int UMLBuildCnvTabFromStrEx(UMLCnvTab* pTab, const char* pszNames, const char* pszDefPath) {
  if (pTab == nullptr || pszNames == nullptr) return 0;
  const int count = StrCountFields(pszNames, "|");
  if (count == 0) {
    pTab->entries = nullptr;
    pTab->count = 0;
    return 1;
  }
  UMLCnvEntry* entries = uml::NewEntries(count, "UMLBuildCnvTabFromStrEx");
  if (entries == nullptr) return 0;
  pTab->entries = entries;
  pTab->count = count;
  uml::DefProfile def(pszDefPath);
  // As long as the whole list plus a terminator, so no single name can be cut.
  std::string name(std::strlen(pszNames) + 1, '\0');
  for (int i = 0; i < count; ++i) {
    StrGetField(&name[0], static_cast<int>(name.size()), pszNames, "|", i + 1);
    if (UMLEntryFromName(&entries[i], name.c_str())) continue;
    uml::Definition d;
    if (def.isOpen() && def.byName(name.c_str(), &d)) {
      // An entry made from a definition alone has no data to point to. The count is limited to
      // 65535 because the field has 16 bits: 70000 would otherwise wrap to 4464.
      entries[i] = UMLCnvEntry{d.type(), nullptr,
                               static_cast<uint16_t>(d.count > 0xFFFF ? 0xFFFF : d.count)};
      continue;
    }
    UMLFreeCnvTab(pTab);
    return 0;
  }
  return 1;
}

int UMLPrepareTable(UMLCnvTab* pTab, int32_t kind, const char* pszSection, const char* pszDefPath) {
  char* section = SectionBuffer(kind);
  if (pTab == nullptr || section == nullptr) return 0;
  // Entries mark a table as prepared; the other arguments are then ignored. That is why they are
  // assigned only at the end, and a call that failed before can be repeated.
  if (pTab->entries != nullptr) return 1;
  StrCopyN(pTab->path, pszDefPath != nullptr ? pszDefPath : "", UML_PATH_SIZE);
  if (!SectionName(pszSection, section)) return 0;
  pTab->section = section;
  uml::DefProfile def(pTab->path);
  const int32_t listed = def.isOpen() ? def.countIds(section, ListOf(kind)) : 0;
  const int32_t count = listed + (kind == UML_INFO_TABLE ? UML_INFO_EXTRA : UML_HEADER_ENTRIES);
  UMLCnvEntry* entries = uml::NewEntries(count, "UMLPrepareTable");
  if (entries == nullptr) return 0;
  pTab->entries = entries;
  pTab->count = count;
  return 1;
}

namespace {

int BuildTable(int32_t kind, const char* pszSection, const char* pszDefPath, int16_t first) {
  UMLCnvTab* tab = UMLGetTable(kind);
  if (tab == nullptr) return 0;
  if (tab->entries == nullptr) {
    if (!UMLPrepareTable(tab, kind, pszSection, pszDefPath)) return 0;
    const int built = kind == UML_INFO_TABLE ? UMLBuildInfoTabEx(tab) : UMLBuildValueTab(tab);
    if (!built) {
      // A half-filled table would be sent as it is; drop it so that a later
      // build starts again.
      UMLFreeCnvTab(tab);
      return 0;
    }
  }
  // Also done for a reused table, whose header may still hold numbers from an earlier exchange.
  ResetHeader(tab, first);
  return 1;
}

}  // namespace

int UMLBuildTable(int32_t kind, const char* pszSection, const char* pszDefPath) {
  return BuildTable(kind, pszSection, pszDefPath, 1);
}

int UMLBuildTableEx(int32_t kind, const char* pszSection, const char* pszDefPath) {
  return BuildTable(kind, pszSection, pszDefPath, kind == UML_INFO_TABLE ? 203 : 202);
}

char* UMLTableToText(int32_t kind) {
  UMLCnvTab* tab = UMLGetTable(kind);
  if (tab == nullptr || tab->entries == nullptr || tab->count == 0) return nullptr;
  char* text = UMLCnvTabToText(tab->entries, tab->count, '|');
  // Back to 1, so a command number set by UMLTableToTextAs applies to a single text.
  ResetHeader(tab, 1);
  return text;
}

char* UMLTableToTextAs(int32_t kind, int32_t command) {
  UMLCnvTab* tab = UMLGetTable(kind);
  if (tab == nullptr) return nullptr;
  // The command is not used for the info table; for the value table 0 selects 202.
  if (kind == UML_INFO_TABLE) ResetHeader(tab, 203);
  else ResetHeader(tab, static_cast<int16_t>(command != 0 ? command : 202));
  return UMLTableToText(kind);
}

int UMLTextToTable(int32_t kind, const char* pszText) {
  UMLCnvTab* tab = UMLGetTable(kind);
  // The text is read into existing entries, so the table must have been built before.
  if (tab == nullptr || tab->entries == nullptr) return 0;
  return UMLTextToCnvTab(tab->entries, tab->count, pszText, '|');
}

void UMLFreeTable(int32_t kind) { UMLFreeCnvTab(UMLGetTable(kind)); }

UMLCnvTab* UMLGetTable(int32_t kind) {
  return kind == UML_INFO_TABLE ? &g_info : kind == UML_VALUE_TABLE ? &g_values : nullptr;
}

namespace {

// Inserts a table-owned entry for the definition of id.
bool Register(uml::DefProfile& def, int32_t id) {
  uml::Definition d;
  // A definition without a size cannot be given storage and counts as a failure.
  if (!def.byId(id, &d) || d.size() == 0) return false;
  return VTBInsertNode(d.id, d.type(), d.size(), nullptr, d.name.c_str()) == 1;
}

}  // namespace

int UMLRegisterDefinitions(const char* pszSection, int32_t kind, const char* pszDefPath) {
  if (kind != UML_INFO_TABLE && kind != UML_VALUE_TABLE) return 0;
  uml::DefProfile def(pszDefPath);
  // A missing definition file is not an error: there is nothing to register. The call stops at the
  // first id that fails, and entries inserted before it remain.
  if (!def.isOpen()) return 1;
  if (kind == UML_INFO_TABLE) {
    for (int32_t id : UMLFixedInfoIds)
      if (!Register(def, id)) return 0;
  }
  if (pszSection == nullptr) return 1;
  const int32_t listed = def.countIds(pszSection, ListOf(kind));
  for (int32_t i = 0; i < listed; ++i) {
    int32_t id = 0;
    if (!def.getId(pszSection, ListOf(kind), i, &id) || !Register(def, id)) return 0;
  }
  return 1;
}

UMLNameSlot* UMLDefinitionNames(const char* pszSection, const char* pszDefPath) {
  uml::DefProfile def(pszDefPath);
  if (!def.isOpen() || pszSection == nullptr) return nullptr;
  const int32_t listed = def.countIds(pszSection, uml::IdList::kValue);
  // The extra zeroed slot leaves an empty name at the end of the list, which marks its end. The
  // caller releases the array with free.
  UMLNameSlot* names = static_cast<UMLNameSlot*>(std::calloc(listed + 1, sizeof(UMLNameSlot)));
  if (names == nullptr) return nullptr;
  int32_t filled = 0;
  for (int32_t i = 0; i < listed; ++i) {
    int32_t id = 0;
    uml::Definition d;
    // filled advances only for a usable name, so skipped ids leave no gap: of three ids with an
    // unknown second one, two names and then empty slots remain.
    if (def.getId(pszSection, uml::IdList::kValue, i, &id) && def.byId(id, &d) && !d.name.empty())
      StrCopyN(names[filled++], d.name.c_str(), UML_NAME_SLOT);
  }
  return names;
}

int UMLReadDefinitionBounded(const char* pszKey, char* pszOut, int32_t size,
                             const char* pszDefPath) {
  if (pszOut == nullptr || size < 1) return 0;
  // Emptied before anything else can fail, so the caller finds a terminated text after every later
  // return.
  pszOut[0] = '\0';
  if (pszKey == nullptr) return 0;
  uml::DefProfile def(pszDefPath);
  std::string line;
  if (!def.isOpen() || !def.line(pszKey, &line)) return 0;
  StrCopyN(pszOut, line.c_str(), size);
  return 1;
}

// The caller's buffer must hold kDefinitionSize bytes, since its real size is not passed.
int UMLReadDefinition(const char* pszKey, char* pszOut, const char* pszDefPath) {
  return UMLReadDefinitionBounded(pszKey, pszOut, kDefinitionSize, pszDefPath);
}
