// Definition profiles: profile files that describe UPS models. Topic "UPS"
// holds one keyless line per model, its fields separated by '|' (field 0 is
// the model name in double quotes); fields 14 to 29 of a model name further
// topics (pairs, variable ids, events, texts). "VARIABLEN" and "FUNCTIONS"
// hold the variables and functions, "CUSTOM" and "VENDOR" the version.
//
// An XDEFFILE opens such a file (by default in mode 3, scrambled and
// read-only), finds models by name and parses lines into fixed records.
// Every record is cleared before it is filled, so a failed read leaves zeros
// and empty texts. There is also one process-wide instance, reached through
// the ...Global forms; it and every object are for one thread at a time.
//
// Keyless lines are read by position through the temporary keys of the
// profile engine. Line buffers hold XDEF_LINE_SIZE bytes, field buffers
// XDEF_FIELD_SIZE bytes; nothing is written beyond them.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XDEFFILE_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XDEFFILE_H_

#include <cstdint>

#include "assets/lib/tesskit/xconfig.h"

#define XDEF_PATH_SIZE 512
#define XDEF_NAME_SIZE 64
#define XDEF_LINE_SIZE 8192
#define XDEF_FIELD_SIZE 512
#define XDEF_DEFAULT_MODE 3
#define XDEF_MAX_JOBS 64

// Model fields that name per-model topics.
#define XDEF_FIELD_PAIRS 14
#define XDEF_FIELD_IDS 15
#define XDEF_FIELD_IDTEXTS 16
#define XDEF_FIELD_EVENTS 18
#define XDEF_FIELD_TEXTPAIRS 19
#define XDEF_FIELD_COUNTED 29
// Stands for a missing field 16 when exporting.
#define XDEF_IDP_DEFAULT "IDP_DEFAULT"

struct XDEFFILE {
  char path[XDEF_PATH_SIZE];
  int32_t varCount;  // 0 until first counted
  char** varLines;   // owned copies of the "VARIABLEN" lines, built on first use by id
  XCONFIG* profile;
  char lastName[XDEF_NAME_SIZE];  // last model looked up, and its index
  int32_t lastIndex;
  int32_t open;
};

// Model parameters, from a "UPS" line (at least 14 fields, all valid).
struct XDefUps {
  int16_t wReserved;  // not read: 0
  int32_t lField1;
  int16_t wField2;  // the first character of field 2
  int16_t wField3;
  int16_t wField4;
  char szName[32];  // field 0
  int16_t wField5;  // hexadecimal "0x..."
  int16_t wField6;
  double dField7;
  double dField7Again;
  double dField8;
  double dField9;
  double dUnused[9];  // not read: 0
  double dField10;
  double dField11;
  double dField12;
  double dField13;
};

// A UPS event (fields 0 to 3 and 6 required). Executed, Result, LastResult,
// dCountJobs and bExecuteJob are run-time state, 0 when read.
struct XDefEvent {
  int32_t Id;
  char Name[512];
  char Descript[512];
  char Q[512];
  char TrueJob[8192];  // "CFG" when missing
  char FalseJob[128];  // "EXECUTEJOB" when missing
  int32_t Always;      // 1 when field 6 is "ALWAYS"
  int32_t Executed;
  int32_t AlarmId;  // 0 when missing
  int32_t Result;
  int32_t LastResult;
  int32_t QMode;  // 0 when missing
  int32_t dCountJobs;
  uint8_t bExecuteJob[XDEF_MAX_JOBS];
};

// A "VARIABLEN" line (fields 0, 1, 3, 4 required).
struct XDefVariable {
  int32_t lId;
  char szName[32];  // field 1
  char szField3[32];
  int16_t wField4;
};

// A "FUNCTIONS" line (at least 5 fields, fields 0 to 3 valid).
struct XDefFunction {
  char szName[512];  // field 0 up to its first '('
  char szField1[512];
  char szField2[512];
  char szField3[512];
  int32_t lField3;
  // What followed the '(': its ')' becomes ',' when lField3 is 0 and ends
  // the text otherwise.
  char szParams[512];
  char szFull[512];  // field 0
};

struct XDefPair {  // 2 fields
  int32_t lId;
  int16_t wValue;
};
struct XDefId {  // 1 field
  int32_t lId;
};
struct XDefIdText {  // 1 field; the text only when the line has exactly 2
  int32_t lId;
  char szText[256];
};
struct XDefTextPair {  // 2 fields
  char szText0[512];
  char szText1[256];
};
struct XDefText4 {  // 4 fields
  char szText0[512];
  char szText1[32];
  char szText2[512];
  char szText3[512];
};
struct XDefText6 {  // 4 fields
  char szText0[512];
  char szText1[32];
  char szText2[512];
  char szText3[512];
  char szText4[256];  // empty when missing
  char szText5[33];   // a copy of field 1 when missing
};
struct XDefTextId {  // 3 fields
  char szText0[512];
  char szText1[512];
  int32_t lValue;  // field 2
};

struct XDefVersion {
  int32_t v[4];  // "%d.%d.%d.%d", missing parts 0
};
struct XDefFileVersion {
  int32_t oemId;  // VENDOR/OemId, 0 when missing
  XDefVersion version;
};

// ---- Fields of a line ------------------------------------------------------
// Field n (from 0) of a '|'-separated line: trimmed of spaces, one double
// quote after the leading and one before the trailing spaces removed. 1, or
// 0 when it is missing (empty or spaces only; "\"\"" is present and empty).
// out holds size bytes (at most 511 characters are taken).
int XDefGetField(char* pszOut, int32_t size, const char* pszLine, int32_t n);
int XDefCountFields(const char* pszLine);
// A decimal number as a 32-bit strtol reads it: values beyond the 32-bit
// range saturate, so every platform reads the same number. ppEnd (may be
// null) receives where the digits ended.
int32_t XDefDecimal(const char* pszText, char** ppEnd);
// Numbers of a field: 1 when present and readable, else 0 (out untouched).
int XDefGetLong(const char* pszLine, int32_t n, int32_t* pOut);   // decimal
int XDefGetShort(const char* pszLine, int32_t n, int16_t* pOut);  // decimal, 16-bit
int XDefGetDouble(const char* pszLine, int32_t n, double* pOut);  // strtod
int XDefGetHex(const char* pszLine, int32_t n, uint32_t* pOut);   // "0x" + digits
int XDefGetChar(const char* pszLine, int32_t n, char* pOut);      // first character
// "0x" followed by pairs of hex digits: the number of bytes stored (at most
// size), or 0.
int XDefGetHexBytes(const char* pszLine, int32_t n, uint8_t* pOut, int32_t size);

// ---- Records from lines: 1, or 0 with the record cleared -------------------
int XDefParseUps(const char* pszLine, XDefUps* pOut);
int XDefParseEvent(const char* pszLine, XDefEvent* pOut);
int XDefParseVariable(const char* pszLine, XDefVariable* pOut);
int XDefParseFunction(const char* pszLine, XDefFunction* pOut);
int XDefParsePair(const char* pszLine, XDefPair* pOut);
int XDefParseId(const char* pszLine, XDefId* pOut);
int XDefParseIdText(const char* pszLine, XDefIdText* pOut);
int XDefParseTextPair(const char* pszLine, XDefTextPair* pOut);
int XDefParseText4(const char* pszLine, XDefText4* pOut);
int XDefParseText6(const char* pszLine, XDefText6* pOut);
int XDefParseTextId(const char* pszLine, XDefTextId* pOut);

// "%d.%d.%d.%d" (missing parts 0) and back into size bytes.
void XDefParseVersion(const char* pszText, XDefVersion* pOut);
void XDefFormatVersion(const XDefVersion* pVersion, char* pszOut, int32_t size);

// ---- Objects ---------------------------------------------------------------
// A new open object, or null when the profile cannot be opened.
XDEFFILE* XDefOpen(const char* pszPath, int32_t mode);
XDEFFILE* XDefOpenDefault(const char* pszPath);  // mode 3
// Closes the profile and frees the object with its variable lines. A null or
// closed object is left alone.
void XDefClose(XDEFFILE* pDef);
int XDefIsOpen(const XDEFFILE* pDef);

// The process-wide instance: closed first, then opened; 1 or 0.
int XDefOpenGlobal(const char* pszPath, int32_t mode);
void XDefCloseGlobal();
int XDefIsOpenGlobal();
// The process-wide instance itself.
XDEFFILE* XDefGetGlobal();

// ---- Lines and models (0, or -1 for XDefFindUps, on a closed object or a
// missing item) ------------------------------------------------------------
// A value of the profile into size bytes: 1, or 0.
int XDefReadValue(XDEFFILE* pDef, const char* pszTopic, const char* pszKey, char* pszOut,
                  int32_t size);
// The n-th keyless line (from 0) of a topic; pszValue holds XDEF_LINE_SIZE
// bytes (XDefGetLineN: size bytes).
int XDefGetLine(XDEFFILE* pDef, char* pszValue, const char* pszTopic, int32_t n);
int XDefGetLineN(XDEFFILE* pDef, char* pszValue, int32_t size, const char* pszTopic, int32_t n);
// Keyless lines of a topic, counted up to the first missing one.
int32_t XDefCountLines(XDEFFILE* pDef, const char* pszTopic);
int32_t XDefCountUps(XDEFFILE* pDef);
// Index of the model whose field 0 equals name ignoring case, or -1; the
// last name found (up to 63 characters) is answered without a search.
int32_t XDefFindUps(XDEFFILE* pDef, const char* pszName);
// The "UPS" line whose field 0 equals name exactly, into size bytes.
int XDefGetUpsLine(XDEFFILE* pDef, const char* pszName, char* pszOut, int32_t size);
int XDefGetUps(XDEFFILE* pDef, XDefUps* pOut, int32_t index);
int XDefGetUpsByName(XDEFFILE* pDef, XDefUps* pOut, const char* pszName);
// Field of the model's line into XDEF_FIELD_SIZE bytes.
int XDefGetUpsField(XDEFFILE* pDef, const char* pszName, int32_t field, char* pszOut);
// Lines of the topic that the model's field names, and line n of it.
int32_t XDefCountUpsTopic(XDEFFILE* pDef, const char* pszName, int32_t field);
int XDefGetUpsTopicLine(XDEFFILE* pDef, char* pszValue, int32_t n, const char* pszName,
                        int32_t field);
// CUSTOM/Version and CUSTOM/FileDate into length bytes (always terminated).
int XDefGetVersionText(XDEFFILE* pDef, char* pszOut, int32_t length);
int XDefGetFileDate(XDEFFILE* pDef, char* pszOut, int32_t length);
int XDefGetVersion(XDEFFILE* pDef, XDefFileVersion* pOut);

// Variables: counted once, then cached. By name compares field 1 ignoring
// case; by id compares field 0 over the object's own copies of the lines.
int32_t XDefCountVariables(XDEFFILE* pDef);
int XDefGetVariable(XDEFFILE* pDef, XDefVariable* pOut, int32_t n);
int XDefGetVariableByName(XDEFFILE* pDef, XDefVariable* pOut, const char* pszName);
int XDefGetVariableById(XDEFFILE* pDef, XDefVariable* pOut, int32_t id);

// All keyless lines of a topic, each with a line feed, cut to size bytes;
// 1 when the topic has lines.
int XDefGetTopicText(XDEFFILE* pDef, char* pszOut, int32_t size, const char* pszTopic);

// "FUNCTIONS" lines plus, when a topic is given, that topic's lines; line n
// beyond "FUNCTIONS" is line n - count of the topic.
int32_t XDefCountFunctions(XDEFFILE* pDef, const char* pszTopic);
int XDefGetFunction(XDEFFILE* pDef, XDefFunction* pOut, int32_t n, const char* pszTopic);

// Events of a model (its field 18), or of a topic given by name.
int XDefGetEvent(XDEFFILE* pDef, XDefEvent* pOut, int32_t n, const char* pszModel);
int XDefGetEventFrom(XDEFFILE* pDef, XDefEvent* pOut, int32_t n, const char* pszTopic);
int32_t XDefCountEvents(XDEFFILE* pDef, const char* pszModel);
int XDefGetEventTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut);
// Prints the record to standard output.
void XDefDumpEvent(const XDefEvent* pEvent);

// Per-model topics of fields 14, 15, 16 and 19: count the topic's lines,
// read line n into the record, copy the topic name (XDEF_FIELD_SIZE bytes).
int32_t XDefCountPairs(XDEFFILE* pDef, const char* pszModel);
int XDefGetPair(XDEFFILE* pDef, XDefPair* pOut, int32_t n, const char* pszModel);
int XDefGetPairTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut);
int32_t XDefCountIds(XDEFFILE* pDef, const char* pszModel);
int XDefGetId(XDEFFILE* pDef, XDefId* pOut, int32_t n, const char* pszModel);
int XDefGetIdTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut);
int32_t XDefCountIdTexts(XDEFFILE* pDef, const char* pszModel);
int XDefGetIdText(XDEFFILE* pDef, XDefIdText* pOut, int32_t n, const char* pszModel);
int XDefGetIdTextTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut);
int32_t XDefCountTextPairs(XDEFFILE* pDef, const char* pszModel);
int XDefGetTextPair(XDEFFILE* pDef, XDefTextPair* pOut, int32_t n, const char* pszModel);
int XDefGetTextPairTopic(XDEFFILE* pDef, const char* pszModel, char* pszOut);

// Line n of a topic given by name, as each record kind.
int XDefGetPairFrom(XDEFFILE* pDef, XDefPair* pOut, int32_t n, const char* pszTopic);
int XDefGetIdFrom(XDEFFILE* pDef, XDefId* pOut, int32_t n, const char* pszTopic);
int XDefGetIdTextFrom(XDEFFILE* pDef, XDefIdText* pOut, int32_t n, const char* pszTopic);
int XDefGetTextPairFrom(XDEFFILE* pDef, XDefTextPair* pOut, int32_t n, const char* pszTopic);
int XDefGetText4From(XDEFFILE* pDef, XDefText4* pOut, int32_t n, const char* pszTopic);
int XDefGetText6From(XDEFFILE* pDef, XDefText6* pOut, int32_t n, const char* pszTopic);
int XDefGetTextIdFrom(XDEFFILE* pDef, XDefTextId* pOut, int32_t n, const char* pszTopic);

// Copies one model's definitions into a writable profile: VENDOR/OemID, the
// model's line, the topics of its fields 14 + i for each bit i of mask (with
// topic + "_CODE" for bit 9), and, for any mask but 0, the variables named by
// the id topics of fields 16 and 15 that the target lacks. New lines follow
// the lines a target topic already has; the model line takes the key
// "@$tmp_key$@00001", or the next free one when the target holds it already.
// 1, or 0 without such a model.
int XDefExport(XDEFFILE* pDef, XCONFIG* pTarget, uint32_t mask, const char* pszModel,
               int32_t reserved);

// ---- The same on the process-wide instance ---------------------------------
int XDefReadValueGlobal(const char* pszTopic, const char* pszKey, char* pszOut, int32_t size);
int XDefGetLineGlobal(char* pszValue, const char* pszTopic, int32_t n);
int32_t XDefCountLinesGlobal(const char* pszTopic);
int32_t XDefCountUpsGlobal();
int32_t XDefFindUpsGlobal(const char* pszName);
int XDefGetUpsLineGlobal(const char* pszName, char* pszOut, int32_t size);
int XDefGetUpsGlobal(XDefUps* pOut, int32_t index);
int XDefGetUpsByNameGlobal(XDefUps* pOut, const char* pszName);
int XDefGetUpsFieldGlobal(const char* pszName, int32_t field, char* pszOut);
int32_t XDefCountUpsTopicGlobal(const char* pszName, int32_t field);
int XDefGetUpsTopicLineGlobal(char* pszValue, int32_t n, const char* pszName, int32_t field);
int XDefGetVersionTextGlobal(char* pszOut, int32_t length);
int XDefGetFileDateGlobal(char* pszOut, int32_t length);
int XDefGetVersionGlobal(XDefFileVersion* pOut);
int32_t XDefCountVariablesGlobal();
int XDefGetVariableGlobal(XDefVariable* pOut, int32_t n);
int XDefGetVariableByNameGlobal(XDefVariable* pOut, const char* pszName);
int XDefGetVariableByIdGlobal(XDefVariable* pOut, int32_t id);
int XDefGetTopicTextGlobal(char* pszOut, int32_t size, const char* pszTopic);
int32_t XDefCountFunctionsGlobal(const char* pszTopic);
int XDefGetFunctionGlobal(XDefFunction* pOut, int32_t n, const char* pszTopic);
int XDefGetEventGlobal(XDefEvent* pOut, int32_t n, const char* pszModel);
int XDefGetEventFromGlobal(XDefEvent* pOut, int32_t n, const char* pszTopic);
int32_t XDefCountEventsGlobal(const char* pszModel);
int XDefGetEventTopicGlobal(const char* pszModel, char* pszOut);
int32_t XDefCountPairsGlobal(const char* pszModel);
int XDefGetPairGlobal(XDefPair* pOut, int32_t n, const char* pszModel);
int XDefGetPairTopicGlobal(const char* pszModel, char* pszOut);
int32_t XDefCountIdsGlobal(const char* pszModel);
int XDefGetIdGlobal(XDefId* pOut, int32_t n, const char* pszModel);
int XDefGetIdTopicGlobal(const char* pszModel, char* pszOut);
int32_t XDefCountIdTextsGlobal(const char* pszModel);
int XDefGetIdTextGlobal(XDefIdText* pOut, int32_t n, const char* pszModel);
int XDefGetIdTextTopicGlobal(const char* pszModel, char* pszOut);
int32_t XDefCountTextPairsGlobal(const char* pszModel);
int XDefGetTextPairGlobal(XDefTextPair* pOut, int32_t n, const char* pszModel);
int XDefGetTextPairTopicGlobal(const char* pszModel, char* pszOut);
int XDefGetPairFromGlobal(XDefPair* pOut, int32_t n, const char* pszTopic);
int XDefGetIdFromGlobal(XDefId* pOut, int32_t n, const char* pszTopic);
int XDefGetIdTextFromGlobal(XDefIdText* pOut, int32_t n, const char* pszTopic);
int XDefGetTextPairFromGlobal(XDefTextPair* pOut, int32_t n, const char* pszTopic);
int XDefGetText4FromGlobal(XDefText4* pOut, int32_t n, const char* pszTopic);
int XDefGetText6FromGlobal(XDefText6* pOut, int32_t n, const char* pszTopic);
int XDefGetTextIdFromGlobal(XDefTextId* pOut, int32_t n, const char* pszTopic);
int XDefExportGlobal(XCONFIG* pTarget, uint32_t mask, const char* pszModel, int32_t reserved);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XDEFFILE_H_
