// Profile values and the message catalogue, on the profile engine of
// xconfig.h. Finds topics and keys in an open profile, reads values and
// writes, replaces and deletes them (and whole topics) by editing single
// lines, so the rest of the file stays as it was. Also: one process-wide
// profile, one-shot calls that open and close a profile around a single
// read or write, a message catalogue of language-dependent texts looked up
// by numeric id, and a few number and list helpers.
//
// Value buffers hold XCFG_VALUE_SIZE bytes; no function writes more into
// them. The process-wide profile and the catalogue state are unlocked
// process state for one thread at a time.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XPROFILE_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XPROFILE_H_

#include <cstddef>
#include <cstdint>

#include "assets/lib/tesskit/xconfig.h"

#define XCFG_VALUE_SIZE 8192
// Size of the catalogue's path field; longer paths are refused.
#define XMSG_PATH_SIZE 512
// Ids up to this value name no language.
#define XMSG_MAX_NO_LANGUAGE 0xFFFFFFu

// ---- Values in an open profile (null or closed profile: 0) ----

// 1 and the value with tabs dropped and outer spaces cut, or 0.
int XCfgRead(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, char* pszValue);
// 1 and the value as it stands up to the line feed (or a '#' comment), or 0.
int XCfgReadRaw(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, char* pszValue);
// Writes a value in a writable profile: replaces the key's line, inserts it
// at the end of the topic's block, or appends a new topic for it. The empty
// value deletes the key's line; the empty key and value delete the topic.
// A line that would be longer than the line buffer takes (8191 characters
// with its line feed), a topic, key or value holding a line feed, a line
// holding a '[' with no ';' before it (it would end the topic's block and
// hide the keys after it) and a key that the line would not carry as its
// key ('=', ';', outer blanks, inner blanks outside raw lines) are refused,
// so every written value reads back alone. So is a change, deletes
// included, that the file would not give back after the write-back (a line
// that another line would join, a line under a temporary key that the load
// would number otherwise, keys that would come under the temporary topic).
// In the '#'-comment modes the part of a value from a '#' on reads back as a
// comment, as written.
// 1 when the change was made, else 0.
int XCfgWrite(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, const char* pszValue);

// The topic's line from first on, or null.
XCONFIGLINE* search_topic(XCONFIGLINE* first, const char* pszTopic, XHASH* index, int32_t mode);
// From the line after a topic line: the key's line within the block, or null.
XCONFIGLINE* find_key(XCONFIGLINE* line, const char* pszKey, int32_t mode);
// The key of a line (at most size - 1 characters); 1, or 0 when it has none.
int get_line_key(char* out, size_t size, const char* txt, int32_t mode);

// ---- The process-wide profile ----
int XCfgOpenGlobal(const char* pszPath, int32_t mode);
int XCfgCloseGlobal();
int XCfgReadGlobal(const char* pszTopic, const char* pszKey, char* pszValue);
int XCfgReadRawGlobal(const char* pszTopic, const char* pszKey, char* pszValue);
int XCfgWriteGlobal(const char* pszTopic, const char* pszKey, const char* pszValue);

// ---- One-shot calls on a file: 0 when it cannot be opened (and, for the
// writes, when the change cannot be written back) ----
int XCfgReadFile(const char* pszTopic, const char* pszKey, char* pszValue, const char* pszPath);
int XCfgReadFileHash(const char* pszTopic, const char* pszKey, char* pszValue, const char* pszPath);
int XCfgReadFileScrambled(const char* pszTopic, const char* pszKey, char* pszValue,
                          const char* pszPath);
int XCfgWriteFile(const char* pszTopic, const char* pszKey, const char* pszValue,
                  const char* pszPath);
int XCfgWriteFileHash(const char* pszTopic, const char* pszKey, const char* pszValue,
                      const char* pszPath);
int XCfgWriteFileScrambled(const char* pszTopic, const char* pszKey, const char* pszValue,
                           const char* pszPath);

// ---- Message catalogue, in the process-wide profile ----
// A message file has "CUSTOM" with "Version" and "FileDate", "LANGUAGE"
// with one language name per line, and one topic per language with the
// texts m1, m2, ... A message id holds the language number (1 = first
// listed) in bits 24 to 31 and the message number in bits 0 to 15.

// Keeps the path when the file is readable or exists unreadable; 1, else 0.
int XMsgSetFile(const char* pszPath);
int XMsgOpen();
int XMsgClose();
// Copy at most length characters (not terminated when the value is that
// long or longer); 1, or 0.
int XMsgGetVersion(char* pszOut, int32_t length);
int XMsgGetFileDate(char* pszOut, int32_t length);
int XMsgGetLanguageName(char* pszOut, int32_t language);
// Position of the name in the list from 0, ignoring case; 0 when missing.
int32_t XMsgGetLanguageIndex(const char* pszName);
// pszOut with the text, or null.
char* XMsgGetText(char* pszOut, uint32_t id);
// Value of key "@$tmp_key$@" + n in five digits, or of key "m" + n.
int XMsgGetListItem(char* pszOut, const char* pszTopic, int32_t n);
int XMsgGetNumbered(char* pszOut, const char* pszTopic, int32_t n);

// ---- Numbers and lists ----
int XCfgHexDigit(int c);  // 0 to 15, 0 for a non-digit
int XCfgDecDigit(int c);  // 0 to 9, 0 for a non-digit
// The first length characters (up to the end of the text) as hexadecimal or
// decimal; non-digits count as 0, higher digits wrap away.
uint32_t XCfgHexToInt(const char* pszText, int32_t length);
int32_t XCfgDecToInt(const char* pszText, int32_t length);
// Appends ",", "name::" (when a name is given) and the value to a list of
// size bytes; 1, or 0 when it would not fit or list or value is null.
int XCfgAppendItem(char* pszList, int32_t size, const char* pszName, const char* pszValue);
int XCfgSleep(int32_t seconds);

// ---- Library identity ----
const char* XCfgGetLibName();                    // "Tesskit"
const char* XCfgGetLibVersion();                 // "1.8.1.1"
const char* XCfgGetLibraryVersion();             // the same
int XCfgCheckInterface(const char* pszVersion);  // 1 for "1.1.0.0"
int XCfgIsAvailable();

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XPROFILE_H_
