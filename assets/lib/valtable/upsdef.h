// What the value table library reads from a UPS definition profile: the ids
// of a model's info list and value list, and value definitions (id, name,
// type name, element count) by id or by name. Internal to this library.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_UPSDEF_H_
#define QUORVI_ASSETS_LIB_VALTABLE_UPSDEF_H_

#include <cstdint>
#include <string>

struct XDEFFILE;

namespace uml {

struct Definition {
  int32_t id;
  std::string name;
  std::string typeName;
  int32_t count;
  int32_t type() const;  // type code of typeName, 0 when unknown
  int32_t size() const;  // count x element size, 0 for an unknown type
};

// The info list and the value list of a model section.
enum class IdList { kInfo, kValue };

// An open definition profile (scrambled, read-only), closed on destruction.
class DefProfile {
 public:
  explicit DefProfile(const char* pszPath);
  ~DefProfile();
  DefProfile(const DefProfile&) = delete;
  DefProfile& operator=(const DefProfile&) = delete;

  bool isOpen() const { return def_ != nullptr; }
  // Number of ids in the list of the section (0 when it has none).
  int32_t countIds(const char* pszSection, IdList list);
  // The i-th id (from 0) of the list.
  bool getId(const char* pszSection, IdList list, int32_t i, int32_t* pId);
  bool byId(int32_t id, Definition* pOut);
  bool byName(const char* pszName, Definition* pOut);
  // The raw "VARIABLEN" line of the value with that name (case ignored) or
  // decimal id.
  bool line(const char* pszKey, std::string* pOut);

 private:
  XDEFFILE* def_;
};

}  // namespace uml

#endif  // QUORVI_ASSETS_LIB_VALTABLE_UPSDEF_H_
