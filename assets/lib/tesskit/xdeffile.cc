// Definition profile objects: opening, lines, models, variables, functions,
// events, per-model topics and the export into another profile.
#include "assets/lib/tesskit/xdeffile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "assets/lib/tesskit/xprofile.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

// These topics have fixed names. The per-model topics are found through fields of the model's line
// in the "UPS" topic.
const char kUps[] = "UPS";
const char kVariables[] = "VARIABLEN";
const char kFunctions[] = "FUNCTIONS";

// Temporary key of the n-th keyless line of a topic.
std::string lineKey(int32_t n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%05d", XCFG_TMP_KEY, static_cast<int>(n));
  return key;
}

// A heap line buffer of XDEF_LINE_SIZE bytes.
struct Line {
  // The bytes are not initialised and the allocation can fail, so check ok() before use and read
  // the text only after a successful call has filled it.
  std::unique_ptr<char[]> buf{new (std::nothrow) char[XDEF_LINE_SIZE]};
  char* get() const { return buf.get(); }
  bool ok() const { return buf != nullptr; }
};

void freeVariableLines(XDEFFILE* d) {
  if (d->varLines != nullptr) {
    // varCount serves as the length of the array, so it must keep its value for as long as
    // varLines exists. The lines are released with free, the array itself with delete[].
    for (int32_t i = 0; i < d->varCount; ++i) std::free(d->varLines[i]);
    delete[] d->varLines;
  }
  d->varLines = nullptr;
}

// Closes the profile of an object and clears the object.
void closeContents(XDEFFILE* d) {
  // Makes a repeated close do nothing, which XDefOpenGlobal relies on when it closes before the
  // first open.
  if (!d->open) return;
  // Must come before the memset below, which wipes the pointer and the count that are needed for
  // freeing.
  freeVariableLines(d);
  XCfgDestroy(&d->profile);
  std::memset(d, 0, sizeof *d);
  // After the memset the index would be 0, a valid model position, and a search for an empty name
  // would match the cleared lastName. With -1 the cache counts as empty.
  d->lastIndex = -1;
}

int openInto(XDEFFILE* d, const char* path, int32_t mode) {
  // Overwrites the object without releasing anything, so it must be new or already closed.
  std::memset(d, 0, sizeof *d);
  d->lastIndex = -1;
  // A path that does not fit together with its terminator is refused rather than stored in part.
  if (path == nullptr || std::strlen(path) >= sizeof d->path) return 0;
  d->profile = XCfgCreate(path, mode);
  if (d->profile == nullptr) return 0;
  StrCopyN(d->path, path, sizeof d->path);
  // Set last, so that after a failure the object still counts as closed and holds no profile to
  // release.
  d->open = 1;
  return 1;
}

// Builds the object's copies of the "VARIABLEN" lines on first use.
bool buildVariableLines(XDEFFILE* d) {
  if (d->varLines != nullptr) return true;
  // This call also stores varCount, the length by which the array is later walked and freed.
  int32_t count = XDefCountVariables(d);
  if (count <= 0) return false;
  // The trailing parentheses set all entries to null, which is how the loop below notices a line
  // that could not be read or copied.
  char** lines = new (std::nothrow) char*[count]();
  Line line;
  if (lines == nullptr || !line.ok()) {
    delete[] lines;
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (XDefGetLine(d, line.get(), kVariables, i)) lines[i] = StrDup(line.get());
    if (lines[i] == nullptr) {
      // Entry i itself is null here, so only the copies before it have to be freed.
      for (int32_t j = 0; j < i; ++j) std::free(lines[j]);
      delete[] lines;
      return false;
    }
  }
  // The array is attached once it is complete. A failed attempt leaves varLines null, so the next
  // call tries again.
  d->varLines = lines;
  return true;
}

// The object's copy of the variable line with that id, or null.
const char* variableLine(XDEFFILE* d, int32_t id) {
  // The returned line belongs to the object and stays valid until the object is closed; callers
  // must not free it.
  if (!XDefIsOpen(d) || !buildVariableLines(d)) return nullptr;
  for (int32_t i = 0; i < d->varCount; ++i) {
    int32_t v = 0;
    // The id is field 0. Lines whose first field does not read as a number are passed over, and
    // the first match wins if an id occurs twice.
    if (XDefGetLong(d->varLines[i], 0, &v) && v == id) return d->varLines[i];
  }
  return nullptr;
}

// Line n of a topic parsed as a record; the record is cleared first.
template <typename R>
int recordFrom(XDEFFILE* d, R* out, int32_t n, const char* topic, int (*parse)(const char*, R*)) {
  if (out == nullptr) return 0;
  // Cleared before anything can fail, so the caller gets zeros rather than old contents when the
  // line is missing.
  std::memset(out, 0, sizeof *out);
  Line line;
  if (!line.ok() || !XDefGetLine(d, line.get(), topic, n)) return 0;
  return parse(line.get(), out);
}

// Line n of the topic that a model's field names, parsed as a record.
template <typename R>
int recordOfModel(XDEFFILE* d, R* out, int32_t n, const char* model, int32_t field,
                  int (*parse)(const char*, R*)) {
  if (out == nullptr) return 0;
  // recordFrom clears the record as well, but it is not reached when the model or its field is
  // missing.
  std::memset(out, 0, sizeof *out);
  char topic[XDEF_FIELD_SIZE];
  if (!XDefGetUpsField(d, model, field, topic)) return 0;
  return recordFrom(d, out, n, topic, parse);
}

// The first keyless line number from `from` on that a profile (not a
// definition profile) does not hold in a topic.
int32_t firstFreeLine(XCONFIG* p, const char* topic, int32_t from) {
  std::unique_ptr<char[]> value(new (std::nothrow) char[XCFG_VALUE_SIZE]);
  if (!value) return from;
  int32_t n = from;
  while (XCfgRead(p, topic, lineKey(n).c_str(), value.get())) ++n;
  return n;
}

// Keyless lines of a topic in such a profile, up to the first missing one.
int32_t countProfileLines(XCONFIG* p, const char* topic) { return firstFreeLine(p, topic, 0); }

bool targetHasVariable(XCONFIG* target, int32_t id) {
  std::unique_ptr<char[]> value(new (std::nothrow) char[XCFG_VALUE_SIZE]);
  if (!value) return false;
  // Reads the target afresh on each call, so variables written earlier in the same export are
  // found too and are not copied twice.
  for (int32_t n = 0; XCfgRead(target, kVariables, lineKey(n).c_str(), value.get()); ++n) {
    int32_t v = 0;
    if (XDefGetLong(value.get(), 0, &v) && v == id) return true;
  }
  return false;
}

// Copies the lines of a topic into the target after the lines it has there.
void copyTopic(XDEFFILE* d, XCONFIG* target, const std::string& topic) {
  Line line;
  if (!line.ok()) return;
  // Numbering goes on from the target's own lines. If it holds 0 to 2, the first copied line
  // becomes 3. Lines are not compared, so exporting a topic twice adds its lines twice.
  int32_t next = countProfileLines(target, topic.c_str());
  for (int32_t n = 0; XDefGetLine(d, line.get(), topic.c_str(), n); ++n)
    XCfgWrite(target, topic.c_str(), lineKey(next++).c_str(), line.get());
}

// Copies the variables named by the id topic of a model field that the
// target does not hold yet.
void copyVariables(XDEFFILE* d, XCONFIG* target, const char* upsLine, int32_t field,
                   int32_t* next) {
  char topic[XDEF_FIELD_SIZE];
  // A model without this field names no id topic, so there is nothing to copy.
  if (!XDefGetField(topic, sizeof topic, upsLine, field)) return;
  Line line;
  if (!line.ok()) return;
  for (int32_t n = 0; XDefGetLine(d, line.get(), topic, n); ++n) {
    int32_t id = 0;
    // The first field of each id line is the id of a variable. Lines without a number there are
    // skipped, as are variables the target already has.
    if (!XDefGetLong(line.get(), 0, &id) || targetHasVariable(target, id)) continue;
    const char* var = variableLine(d, id);
    // The counter moves on only when a variable line exists, because an unused number would be a
    // gap, and reading stops at the first gap.
    if (var != nullptr) XCfgWrite(target, kVariables, lineKey((*next)++).c_str(), var);
  }
}

// The process-wide instance.
XDEFFILE g_def = [] {
  // Gives the instance the same state that closeContents leaves behind, so it can be queried
  // before it is opened.
  XDEFFILE d;
  std::memset(&d, 0, sizeof d);
  d.lastIndex = -1;
  return d;
}();

}  // namespace

// The instance is not on the heap, so close it with XDefCloseGlobal; XDefClose would delete it.
XDEFFILE* XDefGetGlobal() { return &g_def; }

int XDefOpenGlobal(const char* pszPath, int32_t mode) {
  // Opening overwrites the object without releasing it, so the old profile has to be closed first.
  // If the new one then fails to open, the instance stays closed.
  XDefCloseGlobal();
  return openInto(&g_def, pszPath, mode);
}

void XDefCloseGlobal() { closeContents(&g_def); }

int XDefIsOpenGlobal() { return XDefIsOpen(&g_def); }

XDEFFILE* XDefOpen(const char* pszPath, int32_t mode) {
  XDEFFILE* d = new (std::nothrow) XDEFFILE;
  if (d == nullptr) return nullptr;
  if (!openInto(d, pszPath, mode)) {
    // A failed openInto leaves no profile behind, so the bare object is all there is to release.
    delete d;
    return nullptr;
  }
  return d;
}

XDEFFILE* XDefOpenDefault(const char* pszPath) { return XDefOpen(pszPath, XDEF_DEFAULT_MODE); }

void XDefClose(XDEFFILE* pDef) {
  // XDefOpen hands out open objects only, so a closed one here is not a live result of it and is
  // left alone. After the call the pointer must not be used again.
  if (!XDefIsOpen(pDef)) return;
  closeContents(pDef);
  delete pDef;
}

int XDefIsOpen(const XDEFFILE* pDef) { return pDef != nullptr && pDef->open ? 1 : 0; }

int XDefReadValue(XDEFFILE* pDef, const char* pszTopic, const char* pszKey, char* pszOut,
                  int32_t size) {
  if (pszOut == nullptr || size <= 0) return 0;
  // From here on each failure leaves an empty string in the caller's buffer.
  pszOut[0] = '\0';
  if (!XDefIsOpen(pDef) || pszTopic == nullptr || pszKey == nullptr) return 0;
  // XCfgRead is given no size, so it gets a buffer of XCFG_VALUE_SIZE bytes of its own. The
  // caller's smaller size applies to the copy afterwards.
  std::unique_ptr<char[]> value(new (std::nothrow) char[XCFG_VALUE_SIZE]);
  if (!value || !XCfgRead(pDef->profile, pszTopic, pszKey, value.get())) return 0;
  StrCopyN(pszOut, value.get(), size);
  return 1;
}

int XDefGetLineN(XDEFFILE* pDef, char* pszValue, int32_t size, const char* pszTopic, int32_t n) {
  if (n < 0) {
    // The buffer is emptied here because XDefReadValue, which otherwise does it, is not reached.
    if (pszValue != nullptr && size > 0) pszValue[0] = '\0';
    return 0;
  }
  return XDefReadValue(pDef, pszTopic, lineKey(n).c_str(), pszValue, size);
}

int XDefGetLine(XDEFFILE* pDef, char* pszValue, const char* pszTopic, int32_t n) {
  // Takes no size from the caller, so pszValue must have room for XDEF_LINE_SIZE bytes.
  return XDefGetLineN(pDef, pszValue, XDEF_LINE_SIZE, pszTopic, n);
}

int32_t XDefCountLines(XDEFFILE* pDef, const char* pszTopic) {
  Line line;
  if (!line.ok()) return 0;
  // There is no stored count: lines are read until a number is missing, so the cost grows with the
  // topic and a closed object gives 0.
  int32_t n = 0;
  while (XDefGetLine(pDef, line.get(), pszTopic, n)) ++n;
  return n;
}

int32_t XDefCountUps(XDEFFILE* pDef) { return XDefCountLines(pDef, kUps); }

int32_t XDefFindUps(XDEFFILE* pDef, const char* pszName) {
  if (!XDefIsOpen(pDef) || pszName == nullptr) return -1;
  // The last model found is remembered, because the per-model calls look up the same name again
  // for each record. Closing the object empties this cache.
  if (pDef->lastIndex >= 0 && StrCaseCompare(pszName, pDef->lastName) == 0) return pDef->lastIndex;
  Line line;
  if (!line.ok()) return -1;
  char name[XDEF_FIELD_SIZE];
  for (int32_t i = 0; XDefGetLine(pDef, line.get(), kUps, i); ++i) {
    if (!XDefGetField(name, sizeof name, line.get(), 0) || StrCaseCompare(name, pszName) != 0)
      continue;
    // A name too long for lastName is not remembered, since a shortened copy could later match a
    // different name.
    if (std::strlen(pszName) < sizeof pDef->lastName) {
      StrCopyN(pDef->lastName, pszName, sizeof pDef->lastName);
      pDef->lastIndex = i;
    }
    return i;
  }
  return -1;
}

int XDefGetUpsLine(XDEFFILE* pDef, const char* pszName, char* pszOut, int32_t size) {
  if (pszOut == nullptr || size <= 0) return 0;
  pszOut[0] = '\0';
  if (pszName == nullptr) return 0;
  Line line;
  if (!line.ok()) return 0;
  char name[XDEF_FIELD_SIZE];
  for (int32_t i = 0; XDefGetLine(pDef, line.get(), kUps, i); ++i) {
    // Compares with strcmp, so upper and lower case count here, unlike in XDefFindUps. This lookup
    // does not use the remembered index either.
    if (XDefGetField(name, sizeof name, line.get(), 0) && std::strcmp(name, pszName) == 0) {
      StrCopyN(pszOut, line.get(), size);
      return 1;
    }
  }
  return 0;
}

int XDefGetUps(XDEFFILE* pDef, XDefUps* pOut, int32_t index) {
  return recordFrom(pDef, pOut, index, kUps, XDefParseUps);
}

int XDefGetUpsByName(XDEFFILE* pDef, XDefUps* pOut, const char* pszName) {
  if (pOut == nullptr) return 0;
  // A name that is not found returns before XDefGetUps can clear the record, so it is cleared
  // here.
  std::memset(pOut, 0, sizeof *pOut);
  int32_t index = XDefFindUps(pDef, pszName);
  return index < 0 ? 0 : XDefGetUps(pDef, pOut, index);
}

int XDefGetUpsField(XDEFFILE* pDef, const char* pszName, int32_t field, char* pszOut) {
  if (pszOut == nullptr) return 0;
  pszOut[0] = '\0';
  int32_t index = XDefFindUps(pDef, pszName);
  Line line;
  // The lookup gives just a position, so the line is read again to get at its fields. pszOut must
  // have room for XDEF_FIELD_SIZE bytes, the size assumed in the next step.
  if (index < 0 || !line.ok() || !XDefGetLine(pDef, line.get(), kUps, index)) return 0;
  return XDefGetField(pszOut, XDEF_FIELD_SIZE, line.get(), field);
}

int32_t XDefCountUpsTopic(XDEFFILE* pDef, const char* pszName, int32_t field) {
  char topic[XDEF_FIELD_SIZE];
  // The field's text is itself the name of a topic. If it reads "EV1", the lines of topic "EV1"
  // are counted; an unknown model or missing field gives 0.
  if (!XDefGetUpsField(pDef, pszName, field, topic)) return 0;
  return XDefCountLines(pDef, topic);
}

int XDefGetUpsTopicLine(XDEFFILE* pDef, char* pszValue, int32_t n, const char* pszName,
                        int32_t field) {
  if (pszValue == nullptr) return 0;
  // Emptied up front, since a failed model lookup returns before the line read that would do it.
  pszValue[0] = '\0';
  char topic[XDEF_FIELD_SIZE];
  if (!XDefGetUpsField(pDef, pszName, field, topic)) return 0;
  return XDefGetLine(pDef, pszValue, topic, n);
}

int XDefGetVersionText(XDEFFILE* pDef, char* pszOut, int32_t length) {
  return XDefReadValue(pDef, "CUSTOM", "Version", pszOut, length);
}

int XDefGetFileDate(XDEFFILE* pDef, char* pszOut, int32_t length) {
  return XDefReadValue(pDef, "CUSTOM", "FileDate", pszOut, length);
}

int XDefGetVersion(XDEFFILE* pDef, XDefFileVersion* pOut) {
  if (pOut == nullptr) return 0;
  std::memset(pOut, 0, sizeof *pOut);
  if (!XDefIsOpen(pDef)) return 0;
  char text[XDEF_FIELD_SIZE];
  // Both values are optional. One that is missing stays 0, and the result is still 1 for an open
  // profile.
  if (XDefReadValue(pDef, "VENDOR", "OemId", text, sizeof text))
    pOut->oemId = XDefDecimal(text, nullptr);
  if (XDefGetVersionText(pDef, text, sizeof text)) XDefParseVersion(text, &pOut->version);
  return 1;
}

int32_t XDefCountVariables(XDEFFILE* pDef) {
  if (!XDefIsOpen(pDef)) return 0;
  // A count of 0 stands both for "not counted yet" and for "no lines", so a topic without
  // variables is searched again on each call.
  if (pDef->varCount == 0) pDef->varCount = XDefCountLines(pDef, kVariables);
  return pDef->varCount;
}

int XDefGetVariable(XDEFFILE* pDef, XDefVariable* pOut, int32_t n) {
  return recordFrom(pDef, pOut, n, kVariables, XDefParseVariable);
}

int XDefGetVariableByName(XDEFFILE* pDef, XDefVariable* pOut, const char* pszName) {
  if (pOut == nullptr) return 0;
  std::memset(pOut, 0, sizeof *pOut);
  Line line;
  if (pszName == nullptr || !line.ok()) return 0;
  char name[XDEF_FIELD_SIZE];
  int32_t count = XDefCountVariables(pDef);
  for (int32_t i = 0; i < count && XDefGetLine(pDef, line.get(), kVariables, i); ++i) {
    // The name is field 1, after the id in field 0. The whole line is parsed only once the name
    // matches.
    if (XDefGetField(name, sizeof name, line.get(), 1) && StrCaseCompare(name, pszName) == 0)
      return XDefParseVariable(line.get(), pOut);
  }
  return 0;
}

int XDefGetVariableById(XDEFFILE* pDef, XDefVariable* pOut, int32_t id) {
  if (pOut == nullptr) return 0;
  std::memset(pOut, 0, sizeof *pOut);
  // Searches the object's own copies, so repeated lookups by id do not read the profile again.
  const char* line = variableLine(pDef, id);
  return line != nullptr ? XDefParseVariable(line, pOut) : 0;
}

int XDefGetTopicText(XDEFFILE* pDef, char* pszOut, int32_t size, const char* pszTopic) {
  if (pszOut == nullptr || size <= 0) return 0;
  pszOut[0] = '\0';
  Line line;
  if (!line.ok()) return 0;
  int32_t n = 0;
  for (; XDefGetLine(pDef, line.get(), pszTopic, n); ++n) {
    // Each line gets its own newline, the last one included, so "a" and "b" give "a\nb\n". Both
    // calls take the full buffer size, not the space left.
    StrCatTerm(pszOut, line.get(), size);
    StrCatTerm(pszOut, "\n", size);
  }
  // Success means that the topic has at least one line.
  return n > 0 ? 1 : 0;
}

int32_t XDefCountFunctions(XDEFFILE* pDef, const char* pszTopic) {
  // The common functions are counted together with those of the given topic; a null topic leaves
  // the common ones alone.
  int32_t n = XDefCountLines(pDef, kFunctions);
  if (pszTopic != nullptr) n += XDefCountLines(pDef, pszTopic);
  return n;
}

int XDefGetFunction(XDEFFILE* pDef, XDefFunction* pOut, int32_t n, const char* pszTopic) {
  int32_t count = XDefCountLines(pDef, kFunctions);
  if (n < count || pszTopic == nullptr)
    return recordFrom(pDef, pOut, n, kFunctions, XDefParseFunction);
  return recordFrom(pDef, pOut, n - count, pszTopic, XDefParseFunction);
}

int XDefGetEvent(XDEFFILE* pDef, XDefEvent* pOut, int32_t n, const char* pszModel) {
  return recordOfModel(pDef, pOut, n, pszModel, XDEF_FIELD_EVENTS, XDefParseEvent);
}

int XDefGetEventFrom(XDEFFILE* pDef, XDefEvent* pOut, int32_t n, const char* pszTopic) {
  return recordFrom(pDef, pOut, n, pszTopic, XDefParseEvent);
}

int32_t XDefCountEvents(XDEFFILE* pDef, const char* pszModel) {
  return XDefCountUpsTopic(pDef, pszModel, XDEF_FIELD_EVENTS);
}

int XDefGetEventTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut) {
  return XDefGetUpsField(pDef, pszModel, XDEF_FIELD_EVENTS, pszOut);
}

void XDefDumpEvent(const XDefEvent* pEvent) {
  if (pEvent == nullptr) return;
  const XDefEvent& e = *pEvent;
  std::printf(">>>UpsEvent>>>>>>>>>>>>>>>>>>>>>>>>>\n");
  std::printf(
      "Id: %d\nName: %s\nDescript: %s\nQ: %s\nTrueJob: %s\nFalseJob: %s\nAlways: %d\n"
      "Executed: %d\nAlarmId: %d\nResult: %d\nLastResult: %d\nQMode: %d\ndCountJobs: %d",
      e.Id, e.Name, e.Descript, e.Q, e.TrueJob, e.FalseJob, e.Always, e.Executed, e.AlarmId,
      e.Result, e.LastResult, e.QMode, e.dCountJobs);
  if (e.dCountJobs > 0) {
    std::printf("\nbExecuteJob: ");
    // The count comes from the record and may exceed the array, so the loop stops at
    // XDEF_MAX_JOBS. The count printed above is the unlimited one.
    int32_t jobs = e.dCountJobs < XDEF_MAX_JOBS ? e.dCountJobs : XDEF_MAX_JOBS;
    for (int32_t i = 0; i < jobs; ++i) std::printf("%d;", e.bExecuteJob[i]);
  }
  std::printf("\n\n");
}

// Per-model topics.
int32_t XDefCountPairs(XDEFFILE* d, const char* m) {
  // The groups from here on follow one pattern: count the lines, read line n as a record, or get
  // the topic's name. They differ in the model field and the parser they pass on.
  return XDefCountUpsTopic(d, m, XDEF_FIELD_PAIRS);
}
int XDefGetPair(XDEFFILE* d, XDefPair* o, int32_t n, const char* m) {
  return recordOfModel(d, o, n, m, XDEF_FIELD_PAIRS, XDefParsePair);
}
int XDefGetPairTopic(XDEFFILE* d, const char* m, char* o) {
  // The name is written without a size check by the caller, so o needs XDEF_FIELD_SIZE bytes, as
  // it does in the other topic name functions.
  return XDefGetUpsField(d, m, XDEF_FIELD_PAIRS, o);
}
int32_t XDefCountIds(XDEFFILE* d, const char* m) { return XDefCountUpsTopic(d, m, XDEF_FIELD_IDS); }
int XDefGetId(XDEFFILE* d, XDefId* o, int32_t n, const char* m) {
  return recordOfModel(d, o, n, m, XDEF_FIELD_IDS, XDefParseId);
}
int XDefGetIdTopic(XDEFFILE* d, const char* m, char* o) {
  return XDefGetUpsField(d, m, XDEF_FIELD_IDS, o);
}
int32_t XDefCountIdTexts(XDEFFILE* d, const char* m) {
  return XDefCountUpsTopic(d, m, XDEF_FIELD_IDTEXTS);
}
int XDefGetIdText(XDEFFILE* d, XDefIdText* o, int32_t n, const char* m) {
  return recordOfModel(d, o, n, m, XDEF_FIELD_IDTEXTS, XDefParseIdText);
}
int XDefGetIdTextTopic(XDEFFILE* d, const char* m, char* o) {
  return XDefGetUpsField(d, m, XDEF_FIELD_IDTEXTS, o);
}
int32_t XDefCountTextPairs(XDEFFILE* d, const char* m) {
  return XDefCountUpsTopic(d, m, XDEF_FIELD_TEXTPAIRS);
}
int XDefGetTextPair(XDEFFILE* d, XDefTextPair* o, int32_t n, const char* m) {
  return recordOfModel(d, o, n, m, XDEF_FIELD_TEXTPAIRS, XDefParseTextPair);
}
int XDefGetTextPairTopic(XDEFFILE* d, const char* m, char* o) {
  return XDefGetUpsField(d, m, XDEF_FIELD_TEXTPAIRS, o);
}

// Records from a topic given by name.
int XDefGetPairFrom(XDEFFILE* d, XDefPair* o, int32_t n, const char* t) {
  // No model lookup takes place here. A caller that reads many records can fetch the topic name
  // once and then use this form.
  return recordFrom(d, o, n, t, XDefParsePair);
}
int XDefGetIdFrom(XDEFFILE* d, XDefId* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseId);
}
int XDefGetIdTextFrom(XDEFFILE* d, XDefIdText* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseIdText);
}
int XDefGetTextPairFrom(XDEFFILE* d, XDefTextPair* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseTextPair);
}
int XDefGetText4From(XDEFFILE* d, XDefText4* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseText4);
}
int XDefGetText6From(XDEFFILE* d, XDefText6* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseText6);
}
int XDefGetTextIdFrom(XDEFFILE* d, XDefTextId* o, int32_t n, const char* t) {
  return recordFrom(d, o, n, t, XDefParseTextId);
}

int XDefExport(XDEFFILE* pDef, XCONFIG* pTarget, uint32_t mask, const char* pszModel,
               int32_t /*reserved*/) {
  Line line;
  if (pTarget == nullptr || !line.ok() ||
      !XDefGetUpsLine(pDef, pszModel, line.get(), XDEF_LINE_SIZE))
    return 0;
  // A CR that ends the line would be taken for the CR of a CR LF line end
  // by the target's trimmed read and dropped: another line, and another
  // model name when the line is the name alone.
  const size_t length = std::strlen(line.get());
  if (length > 0 && line.get()[length - 1] == '\r') return 0;
  int32_t fields = StrCountTokens(line.get(), "|");

  XDefFileVersion version;
  if (XDefGetVersion(pDef, &version))
    XCfgWrite(pTarget, "VENDOR", "OemID", std::to_string(version.oemId).c_str());
  // The model line goes under the first free key, so that no model line the
  // target holds is overwritten; a line without a key of its own is numbered
  // by its place when the target is read again, so a key past the free one
  // would not read back.
  // A line the target would read back as another kind of line (a key line,
  // say, once a tab before its '=' was trimmed away) is refused there, and
  // the export fails rather than leave a target without the model.
  if (!XCfgWrite(pTarget, kUps, lineKey(firstFreeLine(pTarget, kUps, 0)).c_str(), line.get()))
    return 0;

  for (int32_t i = 0; i < fields && i < 32; ++i) {
    if (!(mask & (1u << i))) continue;
    int32_t field = i + XDEF_FIELD_PAIRS;
    char topic[XDEF_FIELD_SIZE];
    if (!XDefGetField(topic, sizeof topic, line.get(), field)) {
      if (field != XDEF_FIELD_IDTEXTS) continue;
      StrCopyN(topic, XDEF_IDP_DEFAULT, sizeof topic);
    }
    copyTopic(pDef, pTarget, topic);
    if (i == 9) copyTopic(pDef, pTarget, std::string(topic) + "_CODE");
  }

  // Variables named by the model's id topics (fields 16, then 15), after the
  // target's own. An export of the model line alone (mask 0) copies none.
  if (mask != 0) {
    int32_t next = countProfileLines(pTarget, kVariables);
    copyVariables(pDef, pTarget, line.get(), XDEF_FIELD_IDTEXTS, &next);
    copyVariables(pDef, pTarget, line.get(), XDEF_FIELD_IDS, &next);
  }
  return 1;
}
