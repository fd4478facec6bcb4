// The two process-wide conversion tables built from the adapter's
// definition profile, the info table (kind 8, answering UPS_GET_INFO) and the
// value table (kind 9, answering UPS_GET_VITALDATA); conversion tables from
// value names; and the registration of defined values in the value table.
//
// A section is a model name of the definition profile; without one, the
// text of value id 4104 is used. The tables, their section names and header
// words are process-wide: one conversion at a time.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_CNVDEFS_H_
#define QUORVI_ASSETS_LIB_VALTABLE_CNVDEFS_H_

#include <cstdint>

#include "assets/lib/valtable/cnvtab.h"

#define UML_INFO_TABLE 8
#define UML_VALUE_TABLE 9
// Value id holding the model name.
#define UML_MODEL_ID 4104
// Fixed info ids, and the entries an info table has besides its list.
#define UML_FIXED_INFO_IDS 18
#define UML_INFO_EXTRA 22
// Size of a definition name slot.
#define UML_NAME_SLOT 80
#define UML_SECTION_SIZE 64

extern const int32_t UMLFixedInfoIds[UML_FIXED_INFO_IDS];

typedef char UMLNameSlot[UML_NAME_SLOT];

// Header, version word (64), the fixed info ids, then the section's info
// list while the table has room. 0 when a fixed or listed id is missing or
// of unknown type; a profile that cannot be opened leaves the list out.
int UMLBuildInfoTabEx(UMLCnvTab* pTab);
// Header, then the section's value list while the table has room; a missing
// id gets a placeholder (VTBInsertDummy).
int UMLBuildValueTab(UMLCnvTab* pTab);
// One entry per '|'-separated name: from the value table, else from the
// name's definition (its type code, 0 for an unknown type name, and count;
// no storage). 0 when a name is found nowhere.
int UMLBuildCnvTabFromStrEx(UMLCnvTab* pTab, const char* pszNames, const char* pszDefPath);

// Path, section and entry count of a table of kind 8 or 9, with its entries
// allocated; a table that has entries is left as it is (1).
int UMLPrepareTable(UMLCnvTab* pTab, int32_t kind, const char* pszSection, const char* pszDefPath);
// Prepares and fills the process-wide table of the kind once; header 1, 0, 0.
int UMLBuildTable(int32_t kind, const char* pszSection, const char* pszDefPath);
// The same with the header's first word 203 (kind 8) or 202 (kind 9).
int UMLBuildTableEx(int32_t kind, const char* pszSection, const char* pszDefPath);
// The table as text with '|' (free() it), then its header reset to 1, 0, 0;
// null for an unknown kind or an empty table.
char* UMLTableToText(int32_t kind);
// Header (203, 0, 0) for kind 8, (command or 202, 0, 0) for kind 9, then as
// UMLTableToText.
char* UMLTableToTextAs(int32_t kind, int32_t command);
int UMLTextToTable(int32_t kind, const char* pszText);
void UMLFreeTable(int32_t kind);
// The process-wide table of the kind, or null.
UMLCnvTab* UMLGetTable(int32_t kind);

// Inserts a table-owned value-table entry for each fixed info id and each id
// of the section's info list (kind 8), or each id of its value list (kind
// 9), from their definitions. 0 at the first id without a usable
// definition, or for another kind; 1 without entries when the profile
// cannot be opened.
int UMLRegisterDefinitions(const char* pszSection, int32_t kind, const char* pszDefPath);
// The definition names of the section's value list, followed by one empty
// slot; a new array (free() it), or null when the profile cannot be opened.
UMLNameSlot* UMLDefinitionNames(const char* pszSection, const char* pszDefPath);
// The definition line of a value, by name (case ignored) or decimal id, cut
// to size - 1 characters; 1, or 0 with the empty text.
int UMLReadDefinitionBounded(const char* pszKey, char* pszOut, int32_t size,
                             const char* pszDefPath);
// The same into a buffer of 8192 bytes.
int UMLReadDefinition(const char* pszKey, char* pszOut, const char* pszDefPath);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_CNVDEFS_H_
