/*
 * Keeps the names a Q program can resolve: hashed chains of variables and keywords, shared by the
 * process or held by one interpreter, and a fixed stack of local records split into frames. A name
 * gets its record first; QInitVariable then gives the record a type, storage and a guarded memory
 * region, and releaseStorage undoes that before a record is reused or freed. Two counters let
 * callers cache lookups: g_qSymbolGeneration moves when the tables change, and the frame's layout
 * value follows the names of the locals. Frames nest, so the start returned by QEnterFrame must go
 * back to the matching QLeaveFrame or QReturnToFrame.
 */
#include "assets/lib/q/qsymbol.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "assets/lib/q/qerror.h"
#include "assets/lib/q/qmemory.h"
#include "assets/lib/q/qvalue.h"
#include "assets/lib/tesskit/xdebug.h"

namespace {

QSymbolSpace g_space;

// Must run for every change that can make a cached name lookup stale, a keyword given a new
// meaning in place included.
void changed() { ++g_qSymbolGeneration; }
bool g_ready = false;

// Largest array storage a declaration may ask for.
const size_t kMaxArrayBytes = 16u << 20;

// The copy belongs to the record and is released with std::free, so it must come from malloc.
// Nothing after the QFail handles a null pointer: the code counts on QFail not returning.
char* dupName(const char* pszName) {
  size_t n = std::strlen(pszName);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p == nullptr) QFail("out of memory");
  std::memcpy(p, pszName, n + 1);
  return p;
}

// Gives the address of the part of the value that program pointers may reach directly, or null
// when there is none. The modifier is tested before the type, because a pointer to INT keeps its
// address in pvValue, not a number in iValue. References and plain text values have no such slot.
void* scalarSlot(QVariable* v) {
  QValue& val = v->value;
  if (val.modifier == Q_MOD_POINTER) return &val.pvValue;
  if (val.modifier == Q_MOD_REFERENCE) return nullptr;
  switch (val.type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      return &val.iValue;
    case Q_TYPE_SHORT:
      return &val.sValue;
    case Q_TYPE_BYTE:
      return &val.bValue;
    case Q_TYPE_DOUBLE:
      return &val.dValue;
    default:
      return nullptr;
  }
}

// Has to agree with scalarSlot, as the two together describe one region. It is used only where
// scalarSlot gave a non-null address.
size_t scalarSize(const QValue& val) {
  if (val.modifier == Q_MOD_POINTER) return sizeof(void*);
  return QElementSize(val.type, 0);
}

// A local's record has pRegion pointing at itself: its value slot is
// guarded by the region of all local records (localRoom), not by an entry
// of its own, so that locals come and go without table work.
bool guardedByFrame(const QVariable* v) { return v->pRegion == v; }

// Drops the storage of a variable: its region, array and text buffer.
void releaseStorage(QVariable* v) {
  // A local's pRegion is the record itself and was not registered singly, so there is no entry to
  // remove for it. Clearing pRegion next also wipes the mark that makes it a local; QInitVariable
  // therefore reads the mark beforehand.
  if (v->pRegion != nullptr && !guardedByFrame(v)) QMemRemove(v->pRegion);
  v->pRegion = nullptr;
  if (v->pBlock != nullptr) {
    // The region goes before the memory does, so that no entry is left describing a freed block.
    QMemRemove(v->pBlock);
    std::free(v->pBlock);
    v->pBlock = nullptr;
  }
  QValueFree(&v->value);
}

// Walks the links rather than the nodes, so the head of a chain and a node further down are
// unlinked by the same assignment. The node is handed over through out, still allocated, and the
// caller frees it.
template <typename T>
bool removeFromChain(T** head, const char* pszName, T** out) {
  for (T** link = head; *link != nullptr; link = &(*link)->next) {
    if (std::strcmp((*link)->pszName, pszName) == 0) {
      *out = *link;
      *link = (*link)->next;
      return true;
    }
  }
  return false;
}

void freeKeyword(QKeyword* k) {
  std::free(k->pszName);
  delete k;
}

// One value field is used per entry: text when it is not null, else d for a DOUBLE, else i.
struct Predefined {
  const char* name;
  int type;
  int kind;
  int32_t i;
  double d;
  const char* text;
};

// Names are compared with case, so NULL and null need an entry each. __RETVAL is the one entry
// that is not a constant.
const Predefined kPredefined[] = {
    {"__VERSION", Q_TYPE_CHAR, Q_KIND_CONSTANT, 0, 0, "Q-Interpreter V2.1.1.0"},
    {"__LAST_EDIT", Q_TYPE_DATE, Q_KIND_CONSTANT, 0, 0, "20160929"},
    {"__RETVAL", Q_TYPE_INT, Q_KIND_GLOBAL, 0, 0, nullptr},
    {"NULL", Q_TYPE_INT, Q_KIND_CONSTANT, 0, 0, nullptr},
    {"true", Q_TYPE_INT, Q_KIND_CONSTANT, 1, 0, nullptr},
    {"null", Q_TYPE_INT, Q_KIND_CONSTANT, 0, 0, nullptr},
    {"nil", Q_TYPE_INT, Q_KIND_CONSTANT, -1, 0, nullptr},
    {"eof", Q_TYPE_INT, Q_KIND_CONSTANT, -1, 0, nullptr},
    {"false", Q_TYPE_INT, Q_KIND_CONSTANT, 0, 0, nullptr},
    {"pi", Q_TYPE_DOUBLE, Q_KIND_CONSTANT, 0, 3.14, nullptr},
};

struct LanguageKeyword {
  const char* name;
  int32_t code;
};

// Synonyms share a code, such as INTEGER, INT and BOOL with 52 or DECLARE and AUTO with 70, so
// code that looks at the token code cannot tell them apart. The codes have to match the enum in
// qsymbol.h.
const LanguageKeyword kKeywords[] = {
    {"AND", 14},      {"OR", 15},        {"NOT", 16},       {"DOCASE", 17},    {"CASE", 18},
    {"ENDCASE", 19},  {"OTHERWISE", 20}, {"BREAK", 21},     {"BAND", 22},      {"BOR", 23},
    {"BXOR", 24},     {"BNOT", 25},      {"VOID", 51},      {"INTEGER", 52},   {"INT", 52},
    {"BOOL", 52},     {"STRING", 53},    {"FLOAT", 54},     {"DOUBLE", 54},    {"DATE", 55},
    {"TIME", 56},     {"SHORT", 57},     {"CHAR", 58},      {"MOD", 300},      {"IIF", 303},
    {"IF", 304},      {"ELSE", 305},     {"ENDIF", 306},    {"REPEAT", 307},   {"UNTIL", 308},
    {"FOR", 309},     {"NEXT", 310},     {"FUNCTION", 400}, {"RETURN", 401},   {"ENDFUNCTION", 402},
    {"IMPORT", 403},  {"FROM", 404},     {"ALL", 405},      {"DECLARE", 70},   {"AUTO", 70},
    {"CONSTANT", 71}, {"CONST", 71},     {"POINTER", 72},   {"REFERENCE", 73}, {"TYPEDEF", 75},
    {"EXPORT", 76},
};

}  // namespace

uint64_t g_qSymbolGeneration = 0;

// Shifts the hash left by one and xors in the next byte. For "pi": 112, then 105 ^ 224 = 137, and
// the bucket is 137 % buckets. A table must be given the same bucket count on insertion and
// lookup, and the count must not be 0.
uint32_t QHashName(const char* pszName, uint32_t buckets) {
  int32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszName); *p; ++p) {
    h = static_cast<int32_t>(*p ^ (static_cast<uint32_t>(h) << 1));
  }
  // Takes the magnitude in unsigned arithmetic, since negating the smallest int32_t would
  // overflow.
  uint32_t mag = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
  return mag % buckets;
}

QVariable* QFindVariable(QVariable* const* table, const char* pszName) {
  for (QVariable* v = table[QHashName(pszName, Q_VAR_BUCKETS)]; v != nullptr; v = v->next) {
    if (std::strcmp(v->pszName, pszName) == 0) return v;
  }
  return nullptr;
}

QKeyword* QFindKeyword(QKeyword* const* table, const char* pszName) {
  for (QKeyword* k = table[QHashName(pszName, Q_KEY_BUCKETS)]; k != nullptr; k = k->next) {
    if (std::strcmp(k->pszName, pszName) == 0) return k;
  }
  return nullptr;
}

QSymbolSpace* QShared() { return &g_space; }
bool QSharedReady() { return g_ready; }
void QSharedSetUp() { g_ready = true; }

QKeyword* QSharedKeyword(const char* pszName, int32_t code, void (*target)(), int32_t user) {
  changed();
  // An existing keyword is changed in place, so pointers to its record stay valid while its code,
  // target and user value are replaced.
  QKeyword* k = QFindKeyword(g_space.keys, pszName);
  if (k == nullptr) {
    k = new QKeyword();
    k->pszName = dupName(pszName);
    uint32_t b = QHashName(pszName, Q_KEY_BUCKETS);
    k->next = g_space.keys[b];
    g_space.keys[b] = k;
  }
  k->code = code;
  k->target = target;
  k->user = user;
  k->position = 0;
  return k;
}

void QAddLanguageKeywords() {
  for (const LanguageKeyword& k : kKeywords) QSharedKeyword(k.name, k.code, nullptr, 0);
}

void QAddPredefined() {
  for (const Predefined& p : kPredefined) {
    // Skipping names already there makes a repeated call harmless: a value such as that of
    // __RETVAL is not reset.
    if (QFindVariable(g_space.vars, p.name) != nullptr) continue;
    QVariable* v = QNewVariable(g_space.vars, p.name);
    // Typing comes before the value is stored, because QInitVariable clears the value and reserves
    // the text buffer for CHAR and DATE.
    QInitVariable(v, p.type, Q_MOD_PLAIN, 0, 0);
    v->kind = p.kind;
    if (p.text != nullptr) {
      QValueSetText(&v->value, p.text, std::strlen(p.text));
    } else if (p.type == Q_TYPE_DOUBLE) {
      v->value.dValue = p.d;
    } else {
      v->value.iValue = p.i;
    }
  }
}

void QFreeSharedVariables() {
  changed();
  for (QVariable*& head : g_space.vars) {
    while (head != nullptr) {
      QVariable* v = head;
      // The head moves on before the record is freed, since next lies inside the record.
      head = v->next;
      QFreeVariable(v);
    }
  }
}

void QFreeSharedKeywords() {
  changed();
  for (QKeyword*& head : g_space.keys) {
    while (head != nullptr) {
      QKeyword* k = head;
      head = k->next;
      freeKeyword(k);
    }
  }
  // Dropping the keywords is what marks the shared space as not set up; freeing the shared
  // variables leaves the flag alone.
  g_ready = false;
}

QVariable* QNewVariable(QVariable** table, const char* pszName) {
  changed();
  // The record starts with a null pRegion, so it does not count as a local and gets a region of
  // its own in QInitVariable.
  QVariable* v = new QVariable();
  v->pszName = dupName(pszName);
  v->kind = Q_KIND_GLOBAL;
  v->value.type = Q_TYPE_NONE;
  uint32_t b = QHashName(pszName, Q_VAR_BUCKETS);
  v->next = table[b];
  table[b] = v;
  return v;
}

bool QRemoveVariable(QVariable** table, const char* pszName) {
  changed();
  QVariable* v = nullptr;
  if (!removeFromChain(&table[QHashName(pszName, Q_VAR_BUCKETS)], pszName, &v)) return false;
  QFreeVariable(v);
  return true;
}

bool QRemoveKeyword(QKeyword** table, const char* pszName) {
  changed();
  QKeyword* k = nullptr;
  if (!removeFromChain(&table[QHashName(pszName, Q_KEY_BUCKETS)], pszName, &k)) return false;
  freeKeyword(k);
  return true;
}

QVariable* QCreateGlobal(QOwnTables* own, const char* pszName, bool exported) {
  // The own table is searched first, so an own global hides a shared one of the same name. When
  // either has the name, that record is returned as it is and exported has no effect.
  QVariable* v = QFindVariable(own->vars, pszName);
  if (v == nullptr) v = QFindVariable(g_space.vars, pszName);
  if (v != nullptr) return v;
  return QNewVariable(exported ? g_space.vars : own->vars, pszName);
}

QVariable* QFindLocal(const QOwnTables* own, const char* pszName) {
  return QFindLocalN(own, pszName, std::strlen(pszName));
}

QVariable* QFindLocalN(const QOwnTables* own, const char* name, size_t n) {
  const QFrame& f = own->frame;
  // Starts at the current frame, so the locals of calling functions are not found by name,
  // although their records are still alive below f.start.
  for (int32_t i = f.start; i < f.count; ++i) {
    const char* have = f.slots[i]->pszName;
    // The name need not end after n characters. The test on have[n] rejects longer names: looking
    // for "ab" with n 2 matches "abc" in strncmp, but have[2] is 'c'.
    if (std::strncmp(have, name, n) == 0 && have[n] == '\0') return f.slots[i];
  }
  return nullptr;
}

bool QInCurrentFrame(const QOwnTables* own, const QVariable* v) {
  const QFrame& f = own->frame;
  for (int32_t i = f.start; i < f.count; ++i) {
    if (f.slots[i] == v) return true;
  }
  return false;
}

QVariable* QCreateLocal(QOwnTables* own, const char* pszName) {
  QVariable* v = QFindLocal(own, pszName);
  if (v != nullptr) return v;
  return QAddLocal(own, pszName, std::strlen(pszName));
}

namespace {

// Name buffer of each local record; longer names get one of their own.
const size_t kLocalName = 100;
// The layout of an empty frame, wherever it starts (names resolve from a
// frame's start); new layouts are numbered above the roots.
const uint64_t kEmptyLayout = 1;
// With 100 locals this is 101, so the first value issued is 102 and cannot equal kEmptyLayout.
const uint64_t kLayoutRoots = Q_MAX_LOCALS + 1;
// Layouts kept before the table starts again (values stay unique).
const size_t kMaxLayouts = 1u << 12;

}  // namespace

// The layouts met: a layout and the name of the local added to it give
// the next one.
struct QLayouts {
  std::unordered_map<std::string, uint64_t> next;
};

namespace {

// Values only go up, so one that has been retired does not come back to match a stale cached
// lookup.
uint64_t newLayout(QFrame* f) {
  if (f->issued < kLayoutRoots) f->issued = kLayoutRoots;
  return ++f->issued;
}

// Two calls that add the same names in the same order get the same values. If adding x to layout 1
// gave 102 and adding y to 102 gave 103, the next frame that adds x then y runs through 102 and
// 103 again, and lookups cached in the first call still hold.
uint64_t layoutAfter(QOwnTables* own, uint64_t from, const char* pszName, size_t n) {
  QFrame& f = own->frame;
  if (own->layouts == nullptr) own->layouts = new QLayouts();
  // Emptying the table costs only cache hits: a known step met again gets a fresh value, which no
  // old lookup can match by mistake.
  if (own->layouts->next.size() >= kMaxLayouts) own->layouts->next.clear();
  // The key is the raw bytes of the layout value followed by the name. The fixed width of the
  // first part keeps different pairs from giving the same key.
  std::string key(reinterpret_cast<const char*>(&from), sizeof from);
  key.append(pszName, n);
  auto it = own->layouts->next.find(key);
  if (it != own->layouts->next.end()) return it->second;
  uint64_t id = newLayout(&f);
  own->layouts->next.emplace(std::move(key), id);
  return id;
}

// QMemRoom of the local records: a record's value slot is alive while its
// slot is in use, as its own region would be.
size_t localRoom(const void* owner, size_t offset) {
  const QOwnTables* own = static_cast<const QOwnTables*>(owner);
  size_t i = offset / sizeof(QVariable);
  // The count covers the frames of all active calls, so a callee may still reach a caller's local
  // through a pointer or reference. Slots at or above the count are dead and give no room.
  if (i >= static_cast<size_t>(own->frame.count)) return 0;
  QVariable* v = &own->locals[i];
  const char* slot = static_cast<const char*>(scalarSlot(v));
  if (slot == nullptr) return 0;
  const char* addr = reinterpret_cast<const char*>(own->locals) + offset;
  size_t size = scalarSize(v->value);
  // Only the bytes of the active value may be touched, not the rest of the record. For a 4-byte
  // INT, an address 1 byte into iValue leaves 3 bytes of room, and one just past it leaves 0.
  if (addr < slot || addr >= slot + size) return 0;
  return static_cast<size_t>(slot + size - addr);
}

// All records are allocated at once and do not move, so pointers to a record or its value stay
// valid while more locals are added. The one region is registered here and stays until
// QFreeLocalPool.
void setUpLocals(QOwnTables* own) {
  own->locals = new QVariable[Q_MAX_LOCALS]();
  own->localNames = new char[Q_MAX_LOCALS * kLocalName]();
  QMemAddOwned(own->locals, Q_MAX_LOCALS * sizeof(QVariable), localRoom, own);
}

bool ownName(const QOwnTables* own, const QVariable* v) {
  size_t i = static_cast<size_t>(v - own->locals);
  // A name that is not in the slot's fixed buffer was allocated for it and must be freed when the
  // slot is given up.
  return v->pszName != own->localNames + i * kLocalName;
}

}  // namespace

QVariable* QAddLocal(QOwnTables* own, const char* pszName, size_t n, QLayoutStep* step) {
  QFrame& f = own->frame;
  if (f.count >= Q_MAX_LOCALS) QFail("local stack overrun");
  if (own->locals == nullptr) setUpLocals(own);
  uint64_t to;
  // The memo saves the table lookup when the frame is in the same layout as last time. Only the
  // layout is compared, not the name, so a step must be kept for one name alone.
  if (step != nullptr && step->from == f.generation) {
    to = step->to;
  } else {
    to = layoutAfter(own, f.generation, pszName, n);
    if (step != nullptr) *step = QLayoutStep{f.generation, to};
  }
  f.generation = to;
  QVariable* v = &own->locals[f.count];
  // A name of 99 characters fills the 100-byte buffer with its terminator; from 100 characters on
  // it gets an allocation of n + 1 bytes.
  v->pszName = n < kLocalName ? own->localNames + static_cast<size_t>(f.count) * kLocalName
                              : static_cast<char*>(std::malloc(n + 1));
  if (v->pszName == nullptr) QFail("out of memory");
  std::memcpy(v->pszName, pszName, n);
  v->pszName[n] = '\0';
  v->kind = Q_KIND_GLOBAL;
  v->value.type = Q_TYPE_NONE;
  v->next = nullptr;
  // Marks the record as guarded by the frame. QInitVariable and QLeaveFrame both depend on this
  // mark.
  v->pRegion = v;
  f.slots[f.count++] = v;
  return v;
}

uint64_t QLayoutAfter(QOwnTables* own, uint64_t from, const char* pszName, size_t n) {
  return layoutAfter(own, from, pszName, n);
}

uint64_t QNewLayout(QOwnTables* own) { return newLayout(&own->frame); }

int32_t QEnterFrame(QOwnTables* own) {
  int32_t old = own->frame.start;
  // The new frame begins where the caller's ends. With start 2 and count 5, start becomes 5 and 2
  // is returned; leaving sets count back to 5 and start to 2.
  own->frame.start = own->frame.count;
  own->frame.generation = kEmptyLayout;
  return old;
}

void QLeaveFrame(QOwnTables* own, int32_t oldStart) {
  QFrame& f = own->frame;
  // The frame returned to gets a new value, so lookups cached for it no longer match.
  // QReturnToFrame puts the caller's old value back afterwards.
  f.generation = newLayout(&f);
  for (int32_t i = f.start; i < f.count; ++i) {
    QVariable* v = f.slots[i];
    if (v->pBlock == nullptr && v->value.pszValue == nullptr && guardedByFrame(v)) {
      std::memset(&v->value, 0, sizeof v->value);  // a number: nothing to free
      v->pRegion = nullptr;
    } else {
      releaseStorage(v);
    }
    // ownName compares pszName with the slot's buffer, so it has to run before the pointer is
    // cleared.
    if (ownName(own, v)) std::free(v->pszName);
    v->pszName = nullptr;
    v->bHost = 0;
  }
  f.count = f.start;
  f.start = oldStart;
}

void QReturnToFrame(QOwnTables* own, int32_t oldStart, uint64_t generation) {
  // Restoring the value is sound because leaving cuts the count back to where the call began,
  // which gives the caller the same locals in the same slots. generation must be the value saved
  // before QEnterFrame replaced it.
  QLeaveFrame(own, oldStart);
  own->frame.generation = generation;
}

void QFreeLocalPool(QOwnTables* own) {
  // Done before the test on locals, because QLayoutAfter can create the layout table when no local
  // was ever added.
  delete own->layouts;
  own->layouts = nullptr;
  if (own->locals == nullptr) return;
  // Only the pool itself goes here. Slots still in use must have been released first, as
  // QFreeOwnTables does, or their arrays and long names are lost with the records.
  QMemRemove(own->locals);
  QMemForget(own->locals, Q_MAX_LOCALS * sizeof(QVariable));
  delete[] own->locals;
  delete[] own->localNames;
  own->locals = nullptr;
  own->localNames = nullptr;
}

QKeyword* QAddOwnKeyword(QOwnTables* own, const char* pszName, int32_t code, int32_t position) {
  // Only the own table is checked, so a program function may have the name of a shared keyword.
  if (QFindKeyword(own->keys, pszName) != nullptr) QFail("Duplicate keyword '%s'", pszName);
  changed();
  QKeyword* k = new QKeyword();
  k->pszName = dupName(pszName);
  k->code = code;
  k->position = position;
  uint32_t b = QHashName(pszName, Q_KEY_BUCKETS);
  k->next = own->keys[b];
  own->keys[b] = k;
  return k;
}

void QFreeOwnTables(QOwnTables* own) {
  changed();
  // Setting start to 0 first makes the one QLeaveFrame release the locals of every nested call, as
  // after a run that stopped deep inside functions.
  own->frame.start = 0;
  QLeaveFrame(own, 0);
  // Nothing of the run keeps a layout value now; new ones stay unique.
  if (own->layouts != nullptr) own->layouts->next.clear();
  for (QVariable*& head : own->vars) {
    while (head != nullptr) {
      QVariable* v = head;
      head = v->next;
      QFreeVariable(v);
    }
  }
  for (QKeyword*& head : own->keys) {
    while (head != nullptr) {
      QKeyword* k = head;
      head = k->next;
      freeKeyword(k);
    }
  }
}

void QInitVariable(QVariable* v, int type, int modifier, int level, int32_t count) {
  // Read before releaseStorage, which clears the pRegion that holds the mark.
  bool framed = guardedByFrame(v);
  releaseStorage(v);
  v->bHost = 0;
  QValue& val = v->value;
  val.type = type;
  val.modifier = modifier;
  val.level = level;
  if (modifier == Q_MOD_POINTER && count >= 1) {
    bool text = QIsText(type);
    size_t esize =
        text ? (type == Q_TYPE_CHAR ? Q_TEXT_SIZE : Q_DATE_SIZE) : QElementSize(type, level);
    size_t n = static_cast<size_t>(count);
    // A text array is one block: n pointers, then n fixed buffers. For 3 CHAR elements, table[1]
    // points Q_TEXT_SIZE bytes after the start of the buffers, and the whole takes 3 *
    // (Q_TEXT_SIZE + sizeof(char*)) bytes.
    size_t per = text ? esize + sizeof(char*) : esize;
    // Dividing the limit instead of multiplying n keeps the test itself from overflowing. At 8
    // bytes an element, 2097152 elements are the most that pass.
    if (n > kMaxArrayBytes / per) QFail("out of memory");
    size_t bytes = n * per;
    char* block = static_cast<char*>(std::calloc(bytes, 1));
    if (block == nullptr) QFail("out of memory");
    if (text) {
      char** table = reinterpret_cast<char**>(block);
      char* buffers = block + n * sizeof(char*);
      for (size_t i = 0; i < n; ++i) table[i] = buffers + i * esize;
    }
    v->pBlock = block;
    val.pvValue = block;
    val.capacity = static_cast<int32_t>(bytes);
    // Text arrays are registered with the size of the pointer table and of a cell, so the region
    // knows the two parts; other arrays are one plain range.
    if (text) QMemAddCells(block, bytes, n * sizeof(char*), esize);
    else QMemAdd(block, bytes, kQRegionArray);
  } else if (type == Q_TYPE_CHAR) {
    QValueReserve(&val, Q_TEXT_SIZE);
  } else if (type == Q_TYPE_DATE) {
    QValueReserve(&val, Q_DATE_SIZE);
  }
  if (framed) {
    // The slot is already covered by the pool's region, so putting the mark back is all a local
    // needs. Other variables register their scalar slot below; plain text has none, and pRegion
    // stays null.
    v->pRegion = v;
    return;
  }
  void* slot = scalarSlot(v);
  if (slot != nullptr) {
    QMemAdd(slot, scalarSize(val), kQRegionVariable);
    v->pRegion = slot;
  }
}

// The type is left as it was and decides how target is read. From here on scalarSlot gives null
// for the variable, so a local bound this way offers no room in localRoom.
void QBindReference(QVariable* v, void* target) {
  v->value.modifier = Q_MOD_REFERENCE;
  v->value.pvValue = target;
}

void QFreeVariable(QVariable* v) {
  if (v == nullptr) return;
  releaseStorage(v);
  std::free(v->pszName);
  delete v;
}

namespace {

// Writes a short printable form into out. INT, TIME and SHORT pointers show the address itself,
// while references to them show the number they refer to, or 0 when QMemCheck refuses the address.
void valueText(const QValue& val, char* out, size_t size) {
  if (val.modifier == Q_MOD_POINTER || val.modifier == Q_MOD_REFERENCE) {
    bool ref = val.modifier == Q_MOD_REFERENCE;
    void* p = val.pvValue;
    switch (val.type) {
      case Q_TYPE_INT:
      case Q_TYPE_TIME:
        if (!ref) {
          snprintf(out, size, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(p)));
          return;
        }
        snprintf(out, size, "%ld",
                 QMemCheck(p, 4) ? static_cast<long>(*static_cast<int32_t*>(p)) : 0L);
        return;
      case Q_TYPE_SHORT:
        if (!ref) {
          snprintf(out, size, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(p)));
          return;
        }
        snprintf(out, size, "%ld",
                 QMemCheck(p, 2) ? static_cast<long>(*static_cast<int16_t*>(p)) : 0L);
        return;
      case Q_TYPE_DOUBLE:
        snprintf(out, size, "%f", QMemCheck(p, 8) ? *static_cast<double*>(p) : 0.0);
        return;
      case Q_TYPE_CHAR:
      case Q_TYPE_DATE:
      case Q_TYPE_BYTE: {
        if (p == nullptr) {
          snprintf(out, size, "(null)");
          return;
        }
        // The target need not hold a terminator, so the scan stops at the end of the available
        // memory or after 30 characters, and the precision in "%.*s" keeps the print within that
        // length.
        size_t avail = QMemAvail(p);
        const char* t = static_cast<const char*>(p);
        size_t n = 0;
        while (n < avail && n < 30 && t[n] != '\0') ++n;
        snprintf(out, size, "%.*s", static_cast<int>(n), t);
        return;
      }
      default:
        out[0] = '\0';
        return;
    }
  }
  switch (val.type) {
    case Q_TYPE_INT:
    case Q_TYPE_TIME:
      snprintf(out, size, "%d", val.iValue);
      return;
    case Q_TYPE_CHAR:
      if (val.pszValue == nullptr) snprintf(out, size, "(null)");
      else snprintf(out, size, "%-.30s", val.pszValue);
      return;
    case Q_TYPE_DOUBLE:
      snprintf(out, size, "%f", val.dValue);
      return;
    case Q_TYPE_DATE:
      snprintf(out, size, "%-8.8s", val.pszValue != nullptr ? val.pszValue : "");
      return;
    case Q_TYPE_SHORT:
      snprintf(out, size, "%hd", val.sValue);
      return;
    case Q_TYPE_BYTE:
      snprintf(out, size, "%c", val.bValue);
      return;
    default:
      out[0] = '\0';
  }
}

}  // namespace

void QDumpTable(QVariable* const* table) {
  if (table == nullptr) return;
  XDbgInfo("====Start of Q Global VarTable================\n");
  XDbgInfo("num state name type value\n");
  // The first column printed is the bucket number, not a running count, and empty buckets are left
  // out.
  for (int b = 0; b < Q_VAR_BUCKETS; ++b) {
    const QVariable* v = table[b];
    if (v == nullptr) continue;
    char text[400];  // "%f" of the largest double
    valueText(v->value, text, sizeof text);
    XDbgInfo("%03d: %d %s %s %s\n", b, v->kind, v->pszName, QTypeName(v->value.type), text);
  }
  XDbgInfo("====End of Q Global VarTable================\n");
}
