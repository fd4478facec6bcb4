/*
 * Reads value definitions and a model's id lists from an open definition profile and turns the
 * profile library's records into plain C++ values. DefProfile holds the one handle, and its
 * lookups check that handle first, so a profile that failed to open acts like an empty one. A
 * Definition keeps the type as text; its code and byte size are worked out through the value
 * table's type table on request.
 */
#include "assets/lib/valtable/upsdef.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "assets/lib/tesskit/xdeffile.h"
#include "assets/lib/valtable/valtable.h"

namespace uml {

namespace {

void FromVariable(const XDefVariable& v, Definition* pOut) {
  pOut->id = v.lId;
  pOut->name = v.szName;
  pOut->typeName = v.szField3;
  pOut->count = v.wField4;
}

}  // namespace

int32_t Definition::type() const { return VTBTypeFromName(typeName.c_str()); }

// Two SHORT elements give 2 x 2 = 4. An unknown type has element size 0, so the result is 0, as it
// is for a count of zero or less.
int32_t Definition::size() const {
  const int32_t elem = UMLGetTypeSize(type());
  return count > 0 ? count * elem : 0;
}

DefProfile::DefProfile(const char* pszPath)
    : def_(pszPath != nullptr && *pszPath != '\0' ? XDefOpenDefault(pszPath) : nullptr) {}

DefProfile::~DefProfile() { XDefClose(def_); }

// The info list is the model's id topic (field 15), the value list its
// id-text topic (field 16); each line starts with a value id.
int32_t DefProfile::countIds(const char* pszSection, IdList list) {
  if (def_ == nullptr || pszSection == nullptr) return 0;
  const int32_t n =
      list == IdList::kInfo ? XDefCountIds(def_, pszSection) : XDefCountIdTexts(def_, pszSection);
  // A negative result is turned into 0, so callers can use the count directly as a loop limit.
  return n > 0 ? n : 0;
}

// The two lists have different record types, but both carry the value id in lId. On failure *pId
// is left unchanged.
bool DefProfile::getId(const char* pszSection, IdList list, int32_t i, int32_t* pId) {
  if (def_ == nullptr || pszSection == nullptr) return false;
  if (list == IdList::kInfo) {
    XDefId rec;
    if (!XDefGetId(def_, &rec, i, pszSection)) return false;
    *pId = rec.lId;
  } else {
    XDefIdText rec;
    if (!XDefGetIdText(def_, &rec, i, pszSection)) return false;
    *pId = rec.lId;
  }
  return true;
}

bool DefProfile::byId(int32_t id, Definition* pOut) {
  XDefVariable v;
  if (def_ == nullptr || !XDefGetVariableById(def_, &v, id)) return false;
  FromVariable(v, pOut);
  return true;
}

bool DefProfile::byName(const char* pszName, Definition* pOut) {
  XDefVariable v;
  if (def_ == nullptr || pszName == nullptr || !XDefGetVariableByName(def_, &v, pszName))
    return false;
  FromVariable(v, pOut);
  return true;
}

bool DefProfile::line(const char* pszKey, std::string* pOut) {
  if (def_ == nullptr || pszKey == nullptr) return false;
  char* end = nullptr;
  const long id = std::strtol(pszKey, &end, 10);
  // The key counts as a number only if strtol used all of it: "8193" is looked up by id, while
  // "12V" or an empty key is compared with names. A name made of digits alone can't be found by
  // name here.
  const bool byNumber = end != pszKey && *end == '\0';
  std::vector<char> text(XDEF_LINE_SIZE);
  char field[XDEF_FIELD_SIZE];
  const int32_t count = XDefCountLines(def_, "VARIABLEN");
  for (int32_t n = 0; n < count; ++n) {
    // A line that can't be read is skipped, so it doesn't hide later ones.
    if (!XDefGetLineN(def_, text.data(), static_cast<int32_t>(text.size()), "VARIABLEN", n))
      continue;
    bool match = false;
    if (byNumber) {
      match = XDefGetField(field, sizeof field, text.data(), 0) &&
              std::strtol(field, nullptr, 10) == id;
    } else {
      // Field 1 is the name and field 0 the id. The first matching line wins and is returned
      // whole, not split into fields.
      match = XDefGetField(field, sizeof field, text.data(), 1) && strcasecmp(field, pszKey) == 0;
    }
    if (match) {
      *pOut = text.data();
      return true;
    }
  }
  return false;
}

}  // namespace uml
