// Profile files: the engine under the INI-style profiles of the firmware.
// A profile file is loaded whole into an ordered list of its lines, kept
// byte for byte, so that writing it back preserves every line that was not
// changed. Topic lines ('[name]') are indexed in a hash table by their topic
// key (brackets and blanks removed, upper-cased). One of 14 modes decides
// whether the file may be written, whether it is stored scrambled and how
// lines are interpreted; reading and writing values is in xprofile.h.
//
// Scrambled files combine each byte with an 8-byte key by exclusive-or.
// Scrambling hides text from casual reading and protects nothing: the key
// is a process setting (XCfgSetScrambleKey), not a secret.
//
// A physical line longer than the line buffer is held as several lines; the
// save joins them again, so such a line is written back as it was read.
//
// The write-back at close is crash-safe (xsafefile.h): the new content goes
// to a temporary file in the profile's directory that is flushed, given the
// old file's mode and renamed over the file (over the file a symbolic link
// points to, when the link is the saving user's or root's).
// A save killed part-way leaves its temporary file ("<name>.tmp" and six
// letters or digits); each save of the file removes such files once they are
// older than any save takes (15 minutes).
// A profile record is used by one thread at a time.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assets/lib/tesskit/xhash.h"

// Option bits of the modes.
#define XCFG_WRITE 0x01           // writable; created if missing; written back at close
#define XCFG_SCRAMBLED 0x02       // stored scrambled
#define XCFG_HASH_COMMENTS 0x04   // '#' starts a comment; key lines 'key = value'
#define XCFG_KEYLESS_ALL 0x08     // every content line gets a temporary key
#define XCFG_RAW_LINES 0x10       // lines taken as they are, no temporary keys
#define XCFG_NO_TMP_TOPIC 0x20    // no temporary topic
#define XCFG_CASE_SENSITIVE 0x40  // exact names; topic lookups bypass the index

#define XCFG_MIN_MODE 1
#define XCFG_MAX_MODE 14

// A line holds at most XCFG_MAX_LINE - 1 characters as read.
#define XCFG_MAX_LINE 8192
// Size of the path field; longer paths are refused.
#define XCFG_PATH_SIZE 256
#define XCFG_TOPIC_BUCKETS 1000

#define XCFG_TMP_KEY "@$tmp_key$@"
#define XCFG_TMP_TOPIC "@$tmp_topic$@"

// Size of the scramble key in bytes.
#define XCFG_SCRAMBLE_KEY_SIZE 8

struct XCONFIGLINE {
  char* txt;  // owned, NUL-terminated; a plain line includes its line feed
  XCONFIGLINE* prev;
  XCONFIGLINE* next;
  int16_t hash_flag;  // 1 when this line is the indexed line of its topic key
  // 1 for a piece of a scrambled line longer than the line buffer: no line
  // end follows it, the next line holds the rest, and saving joins them again
  // as one scrambled line. (A plain piece simply has no line feed.)
  int8_t cont;
  // XCFG_IN_BLOCK_* bits: the text or the record lives in one of the blocks
  // the load made for all lines (XCONFIG textBlock, lineBlock) and is freed
  // with them, not on its own. Lines made or rewritten later own theirs.
  int8_t in_block;
  // Bytes of txt that belong to the line. Above strlen(txt) only for a line
  // read with NUL bytes in it, which are written back as they were.
  int32_t len;
};

#define XCFG_IN_BLOCK_TEXT 0x01
#define XCFG_IN_BLOCK_LINE 0x02

struct XCONFIG {
  char path[XCFG_PATH_SIZE];
  FILE* file;          // only while opening
  XCONFIGLINE* lines;  // first line; null for an empty file
  int32_t open;
  int32_t mode;
  XHASH* topicIndex;
  int32_t modified;
  // What the load allocated for all lines at once: the file's text with the
  // lines' NULs and temporary prefixes, and the line records. Freed at close.
  char* textBlock;
  XCONFIGLINE* lineBlock;
};

// Modes.
int XCfgIsValidMode(int32_t mode);      // 1 for 1 to 14
int XCfgIsReadOnlyMode(int32_t mode);   // 1 for the odd modes
int32_t XCfgModeOptions(int32_t mode);  // the option bits, 0 for an invalid mode
int32_t XCfgMaxLine();                  // 8192
// The comment line a writable mode puts into an empty file, without line end.
const char* XCfgHeaderLine();

// Scramble key of the process (default: a fixed built-in value).
void XCfgSetScrambleKey(const unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]);
void XCfgGetScrambleKey(unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]);

// Loads the file into pProfile (a zeroed record, or one closed before).
// 1 when loaded. On an open profile: 1 for the same path (ignoring case),
// else a report and 0.
int _open_profile(XCONFIG* pProfile, const char* pszPath, int32_t mode);
// Writes a changed writable profile back and frees its lines. 1 when
// nothing had to be written or the write-back succeeded; 0 when the profile
// was not open or the write-back failed (the file is then left as it was).
int _close_profile(XCONFIG* pProfile);

// A new profile record, opened; null when the open fails.
XCONFIG* XCfgCreate(const char* pszPath, int32_t mode);
// Closes and frees *phProfile and sets it to null; the close result, or 0
// for a null handle.
int XCfgDestroy(XCONFIG** phProfile);

// Reports each line's text at level Information; returns the line count.
int32_t XCfgDump(const XCONFIG* pProfile);

// Writes the lines of an open profile to pszPath (crash-safe) as the
// write-back would, stored plain or scrambled as the mode given says.
// Lines change their line end when the storage kind changes: a plain line's
// line feed (CR LF as well) becomes the scrambled CR LF, and a scrambled
// line end becomes a line feed. A scrambled profile with a line that a
// plain file would split (XCfgLineSplitsPlain) is not written plain: the
// part after the line feed would be read as a line of its own, a topic line
// for one. 1, or 0 on failure or refusal.
int XCfgSaveAs(const XCONFIG* pProfile, const char* pszPath, int32_t mode);
// As XCfgSaveAs, but writes such lines all the same: a plain file then
// holds them as two lines or more.
int XCfgSaveAsSplitting(const XCONFIG* pProfile, const char* pszPath, int32_t mode);
// 1 when the line holds a line feed before its last character, as a line of
// a scrambled file may: a plain file would hold two lines there.
int XCfgLineSplitsPlain(const XCONFIGLINE* line);

// Line kinds, on a line's text.
int is_blank_char(int c);  // NUL, TAB, LF, CR, space, 0x1A
int is_blank_line(const char* txt);
int has_content(const char* txt);
int testHashTopic(const char* txt);
int is_bracket_line(const char* txt);
int is_key_line(const char* txt);
// The topic name of a bracket line (up to its ']', line feed or end), at
// most size - 1 characters; 1, or 0
// (empty out) when the line is not a bracket line.
int get_topic_name(char* out, size_t size, const char* txt);
// The topic key of a line or name, at most size - 1 characters.
void getTopicHashKey(char* Buffer, size_t size, const char* TopicLine);

// Line primitives. pLines is the profile's first-line field.
// Replaces the text of a line and keeps the index in step; 1, or 0 when
// memory runs out (the line is then unchanged).
int set_line_text(XCONFIGLINE* line, const char* text, XHASH* index);
// A new line with an empty text buffer of size bytes, linked after the given
// line (at the front for null); null when memory runs out.
XCONFIGLINE* new_line_after(XCONFIGLINE** pLines, XCONFIGLINE* line, size_t size);
// Takes the line out of the index, unlinks and frees it; returns the next.
XCONFIGLINE* delete_line(XCONFIGLINE** pLines, XCONFIGLINE* line, XHASH* index);
void free_all_lines(XCONFIGLINE** pLines, XHASH* index);
// Enters a topic line in the index unless its topic key is there already;
// other lines are left alone. 1, or 0 when memory runs out.
int hashNewTextVal(XCONFIGLINE* line, XHASH* index);
int removeTopicHashEntry(XCONFIGLINE* line, XHASH* index);
XCONFIGLINE* findTopicHashPtr(const char* topic, XHASH* index);

// Inserts a line holding a copy of text after the given line (at the front
// for null) and indexes it. In a plain profile a line without a line feed
// before it gets one first, so the new line is never joined to it on saving.
// The new line, or null when memory runs out.
XCONFIGLINE* XCfgInsertLine(XCONFIG* pProfile, XCONFIGLINE* after, const char* text);
// Replaces the remove lines after the given line (from the front for null)
// with lines holding copies of texts[0] to texts[count - 1], indexed, as
// XCfgInsertLine puts them in. Done only when a write-back and a new load
// would hold the lines as they stand then (each line the same, under the same
// temporary key, none split, joined or left out, and the temporary topic
// where it finds the same keys); only the lines around the change are read
// again, at most the sections between the topic lines around it. 1 when done; 0 when refused
// (nothing changed) or when memory runs out (the line before the new ones may then have got its
// line feed).
int XCfgReplaceLines(XCONFIG* pProfile, XCONFIGLINE* after, size_t remove, const char* const* texts,
                     size_t count);
// The last line of a profile, or null when it has none.
XCONFIGLINE* XCfgLastLine(const XCONFIG* pProfile);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XCONFIG_H_
