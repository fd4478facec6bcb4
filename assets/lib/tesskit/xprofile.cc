#include "assets/lib/tesskit/xprofile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "assets/lib/tesskit/xassert.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

XCONFIG g_profile{};

char g_msg_path[XMSG_PATH_SIZE] = "";
int g_msg_open = 0;

const char kMsgLanguageTopic[] = "LANGUAGE";
const char kMsgCustomTopic[] = "CUSTOM";

bool CaseSensitive(int32_t mode) { return (XCfgModeOptions(mode) & XCFG_CASE_SENSITIVE) != 0; }

bool SameName(const char* a, const char* b, size_t n, bool case_sensitive) {
  return case_sensitive ? std::strncmp(a, b, n) == 0
                        : StrCaseCompareN(a, b, static_cast<int>(n)) == 0;
}

// Whether the topic name of a bracket line equals name: the characters after
// its first '[' up to the next ']', the line feed or the end, further '['
// left out.
bool TopicNameIs(const char* txt, const char* name, bool case_sensitive) {
  if (!is_bracket_line(txt)) return false;
  const char* p = std::strchr(txt, '[') + 1;
  for (;; ++p) {
    if (*p == '[') continue;
    const bool end = *p == '\0' || *p == ']' || *p == '\n';
    if (end || *name == '\0') return end && *name == '\0';
    if (!SameName(p, name, 1, case_sensitive)) return false;
    ++name;
  }
}

// Span of the key of a line; false when the line has none.
bool KeySpan(const char* txt, int32_t mode, const char** start, size_t* len) {
  const bool raw = (XCfgModeOptions(mode) & XCFG_RAW_LINES) != 0;
  const char* p = txt;
  while (*p != '\0' && is_blank_char(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0' || *p == ';') return false;
  const char* e = p;
  while (*e != '\0' && *e != ';' && *e != '=' &&
         (raw || !is_blank_char(static_cast<unsigned char>(*e)))) {
    ++e;
  }
  while (e > p && is_blank_char(static_cast<unsigned char>(e[-1]))) --e;
  *start = p;
  *len = static_cast<size_t>(e - p);
  return true;
}

// The raw value of a key line: after the first '=' up to the line feed, the
// end, or (with '#' comments) the first '#'.
std::string RawValue(const char* txt, int32_t mode) {
  const bool hash_comments = (XCfgModeOptions(mode) & XCFG_HASH_COMMENTS) != 0;
  const char* eq = std::strchr(txt, '=');
  if (eq == nullptr) return std::string();
  if (hash_comments) {
    const char* hash = std::strchr(txt, '#');
    if (hash != nullptr && hash < eq) return std::string();
  }
  const char* p = eq + 1;
  const char* e = p;
  while (*e != '\0' && *e != '\n' && !(hash_comments && *e == '#')) ++e;
  return std::string(p, e);
}

std::string TrimmedValue(const char* txt, int32_t mode) {
  std::string raw = RawValue(txt, mode);
  // The CR of a CR LF line end is not part of the value.
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  std::string value;
  for (char c : raw) {
    if (c == '\t' || (c == ' ' && value.empty())) continue;
    value.push_back(c);
  }
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

void CopyValue(char* out, const std::string& value) {
  const size_t n = std::min(value.size(), static_cast<size_t>(XCFG_VALUE_SIZE - 1));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
}

// The comment of a line: from the first '#' that is not its first character
// up to the line feed or the end; empty when there is none.
std::string LineComment(const char* txt) {
  if (txt[0] == '\0') return std::string();
  const char* hash = std::strchr(txt + 1, '#');
  if (hash == nullptr) return std::string();
  const char* e = std::strchr(hash, '\n');
  return e != nullptr ? std::string(hash, e) : std::string(hash);
}

std::string KeyLineText(const char* key, const char* value, int32_t mode,
                        const std::string& comment) {
  const bool hash_comments = (XCfgModeOptions(mode) & XCFG_HASH_COMMENTS) != 0;
  std::string line = key;
  line += hash_comments ? " = " : "=";
  line += value;
  if (hash_comments && !comment.empty()) line += "          " + comment;
  line += '\n';
  return line;
}

// A written key line must be found again under the key it was written for.
// A '[' with no ';' before it makes it a bracket line, which ends the
// topic's block and so hides it and every key after it; a key holding '=',
// ';' or (outside raw lines) a blank, or outer blanks, would make it a line
// of another key or a comment.
bool FoundUnderKey(const std::string& line, const char* key, int32_t mode) {
  if (is_bracket_line(line.c_str())) return false;
  const char* start;
  size_t len;
  return KeySpan(line.c_str(), mode, &start, &len) && len == std::strlen(key) &&
         std::strncmp(start, key, len) == 0;
}

// Whether a key line may be written: it is found again under its key (in
// the '#'-comment modes a '#' in the key would leave the line's value to a
// comment). Whether the file gives it back, under the same key, is
// XCfgReplaceLines's check (a key line that the load would give a temporary
// key, a value ending in CR, which a scrambled file takes for the line end).
bool Writable(const std::string& line, const char* key, int32_t mode) {
  const bool hash_comments = (XCfgModeOptions(mode) & XCFG_HASH_COMMENTS) != 0;
  if (hash_comments && std::strchr(key, '#') != nullptr) return false;
  return FoundUnderKey(line, key, mode);
}

// Replaces remove lines after the given one with the texts; 1, or 0 when
// the write-back would not keep the change (XCfgReplaceLines).
int ReplaceLines(XCONFIG* p, XCONFIGLINE* after, size_t remove,
                 std::initializer_list<const char*> texts) {
  return XCfgReplaceLines(p, after, remove, texts.begin(), texts.size());
}

XCONFIGLINE* FindTopic(XCONFIG* p, const char* topic) {
  return search_topic(p->lines, topic, p->topicIndex, p->mode);
}

bool Usable(const XCONFIG* p) { return p != nullptr && p->open; }

int ReadValue(XCONFIG* p, const char* topic, const char* key, char* value, bool raw) {
  if (!Usable(p) || topic == nullptr || key == nullptr || value == nullptr) return 0;
  XCONFIGLINE* t = FindTopic(p, topic);
  if (t == nullptr) return 0;
  XCONFIGLINE* k = find_key(t->next, key, p->mode);
  if (k == nullptr) return 0;
  CopyValue(value, raw ? RawValue(k->txt, p->mode) : TrimmedValue(k->txt, p->mode));
  return 1;
}

// Inserts a key line after the last line of the topic's block: the block
// ends before a blank line, before the next bracket line, or at the end.
XCONFIGLINE* BlockEnd(XCONFIGLINE* topic) {
  XCONFIGLINE* last = topic;
  while (last->next != nullptr && last->next->txt != nullptr && !is_blank_line(last->next->txt) &&
         !is_bracket_line(last->next->txt)) {
    last = last->next;
  }
  return last;
}

// Inserts a key line at the end of the topic's block; 1 or 0.
int insert_key_line(XCONFIG* p, XCONFIGLINE* topic, const std::string& text) {
  return ReplaceLines(p, BlockEnd(topic), 0, {text.c_str()});
}

// Appends a blank line, '[name]' and the topic's first key line at the end;
// 1 or 0. A topic that a lookup by its name would not find (a further '['
// is left out of a bracket line's name, a ']' ends it) is refused: each
// write would add one more unreachable copy. (Whether the file gives the
// lines back, '[]' for one, is XCfgReplaceLines's check.)
int new_topic(XCONFIG* p, const char* name, const std::string& key_line) {
  const std::string line = std::string("[") + name + "]\n";
  // No earlier line answers the lookup of the name. Unless names are
  // case-sensitive the index finds a new topic line under its key, which is
  // the name's; otherwise the lookup walks the lines by name ('x]y' is named
  // 'x', and '[]', no topic line, is named "").
  const bool indexed = !CaseSensitive(p->mode) && testHashTopic(line.c_str());
  if (!indexed && !TopicNameIs(line.c_str(), name, CaseSensitive(p->mode))) return 0;
  return ReplaceLines(p, XCfgLastLine(p), 0, {"\n", line.c_str(), key_line.c_str()});
}

// Deletes the topic line and what follows it up to the next bracket line;
// 1 or 0.
int delete_topic(XCONFIG* p, XCONFIGLINE* topic) {
  size_t count = 1;
  for (const XCONFIGLINE* l = topic->next;
       l != nullptr && !(l->txt != nullptr && is_bracket_line(l->txt)); l = l->next) {
    ++count;
  }
  return ReplaceLines(p, topic->prev, count, {});
}

// Opens a profile of its own around one operation. A write whose file
// cannot be written back did not happen, so it gives 0.
template <typename Op>
int OneShot(const char* path, int32_t mode, Op op) {
  XCONFIG profile{};
  if (!_open_profile(&profile, path, mode)) return 0;
  const int result = op(&profile);
  return _close_profile(&profile) ? result : 0;
}

int CopyCustom(const char* key, char* out, int32_t length) {
  if (!g_msg_open || out == nullptr) return 0;
  char value[XCFG_VALUE_SIZE];
  if (!XCfgReadGlobal(kMsgCustomTopic, key, value)) return 0;
  if (length > 0) std::strncpy(out, value, static_cast<size_t>(length));
  return 1;
}

int ReadCatalogue(char* out, const char* topic, const char* format, int32_t n) {
  if (!g_msg_open || out == nullptr || topic == nullptr) return 0;
  char key[32];
  std::snprintf(key, sizeof key, format, static_cast<int>(n));
  return XCfgReadGlobal(topic, key, out);
}

}  // namespace

// ---- values ----

XCONFIGLINE* search_topic(XCONFIGLINE* first, const char* pszTopic, XHASH* index, int32_t mode) {
  XASSERT(pszTopic, "topic");
  const bool cs = CaseSensitive(mode);
  if (!cs && index != nullptr) {
    XCONFIGLINE* hit = findTopicHashPtr(pszTopic, index);
    if (hit != nullptr) return hit;
  }
  for (XCONFIGLINE* line = first; line != nullptr && line->txt != nullptr; line = line->next) {
    if (TopicNameIs(line->txt, pszTopic, cs)) return line;
  }
  return nullptr;
}

XCONFIGLINE* find_key(XCONFIGLINE* line, const char* pszKey, int32_t mode) {
  const bool cs = CaseSensitive(mode);
  const size_t want = std::strlen(pszKey);
  for (; line != nullptr && line->txt != nullptr && !is_bracket_line(line->txt);
       line = line->next) {
    const char* start;
    size_t len;
    if (KeySpan(line->txt, mode, &start, &len) && len == want && SameName(start, pszKey, len, cs)) {
      return line;
    }
  }
  return nullptr;
}

int get_line_key(char* out, size_t size, const char* txt, int32_t mode) {
  if (size == 0) return 0;
  out[0] = '\0';
  const char* start;
  size_t len;
  if (!KeySpan(txt, mode, &start, &len)) return 0;
  len = std::min(len, size - 1);
  std::memcpy(out, start, len);
  out[len] = '\0';
  return 1;
}

int XCfgRead(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, char* pszValue) {
  return ReadValue(pProfile, pszTopic, pszKey, pszValue, false);
}

int XCfgReadRaw(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, char* pszValue) {
  return ReadValue(pProfile, pszTopic, pszKey, pszValue, true);
}

int XCfgWrite(XCONFIG* pProfile, const char* pszTopic, const char* pszKey, const char* pszValue) {
  if (!Usable(pProfile) || !(XCfgModeOptions(pProfile->mode) & XCFG_WRITE)) return 0;
  if (pszTopic == nullptr || pszKey == nullptr || pszValue == nullptr) return 0;
  if (std::strlen(pszKey) + std::strlen(pszValue) + 1 > XCFG_MAX_LINE) return 0;
  // A line feed would split the written line into lines of their own.
  for (const char* text : {pszTopic, pszKey, pszValue}) {
    if (std::strchr(text, '\n') != nullptr) return 0;
  }
  const bool has_key = pszKey[0] != '\0';
  const bool has_value = pszValue[0] != '\0';
  XCONFIGLINE* topic = FindTopic(pProfile, pszTopic);
  if (topic != nullptr) {
    XCONFIGLINE* key_line = find_key(topic->next, pszKey, pProfile->mode);
    if (key_line != nullptr && has_value) {
      const std::string text =
          KeyLineText(pszKey, pszValue, pProfile->mode, LineComment(key_line->txt));
      if (!Writable(text, pszKey, pProfile->mode)) return 0;
      if (!ReplaceLines(pProfile, key_line->prev, 1, {text.c_str()})) return 0;
    } else if (key_line != nullptr) {
      if (!ReplaceLines(pProfile, key_line->prev, 1, {})) return 0;
    } else if (has_key && has_value) {
      const std::string text = KeyLineText(pszKey, pszValue, pProfile->mode, std::string());
      if (!Writable(text, pszKey, pProfile->mode)) return 0;
      if (!insert_key_line(pProfile, topic, text)) return 0;
    } else if (!has_key && !has_value) {
      if (!delete_topic(pProfile, topic)) return 0;
    } else {
      return 0;
    }
  } else {
    if (!has_key || !has_value) return 0;
    const std::string text = KeyLineText(pszKey, pszValue, pProfile->mode, std::string());
    if (!Writable(text, pszKey, pProfile->mode)) return 0;
    if (!new_topic(pProfile, pszTopic, text)) return 0;
  }
  pProfile->modified = 1;
  return 1;
}

// ---- process-wide profile ----

int XCfgOpenGlobal(const char* pszPath, int32_t mode) {
  return _open_profile(&g_profile, pszPath, mode);
}
int XCfgCloseGlobal() { return _close_profile(&g_profile); }

int XCfgReadGlobal(const char* pszTopic, const char* pszKey, char* pszValue) {
  return XCfgRead(&g_profile, pszTopic, pszKey, pszValue);
}

int XCfgReadRawGlobal(const char* pszTopic, const char* pszKey, char* pszValue) {
  return XCfgReadRaw(&g_profile, pszTopic, pszKey, pszValue);
}

int XCfgWriteGlobal(const char* pszTopic, const char* pszKey, const char* pszValue) {
  return XCfgWrite(&g_profile, pszTopic, pszKey, pszValue);
}

// ---- one-shot calls ----

int XCfgReadFile(const char* pszTopic, const char* pszKey, char* pszValue, const char* pszPath) {
  return OneShot(pszPath, 1, [&](XCONFIG* p) { return XCfgRead(p, pszTopic, pszKey, pszValue); });
}

int XCfgReadFileHash(const char* pszTopic, const char* pszKey, char* pszValue,
                     const char* pszPath) {
  return OneShot(pszPath, 5, [&](XCONFIG* p) { return XCfgRead(p, pszTopic, pszKey, pszValue); });
}

int XCfgReadFileScrambled(const char* pszTopic, const char* pszKey, char* pszValue,
                          const char* pszPath) {
  return OneShot(pszPath, 3, [&](XCONFIG* p) { return XCfgRead(p, pszTopic, pszKey, pszValue); });
}

int XCfgWriteFile(const char* pszTopic, const char* pszKey, const char* pszValue,
                  const char* pszPath) {
  return OneShot(pszPath, 2, [&](XCONFIG* p) { return XCfgWrite(p, pszTopic, pszKey, pszValue); });
}

int XCfgWriteFileHash(const char* pszTopic, const char* pszKey, const char* pszValue,
                      const char* pszPath) {
  return OneShot(pszPath, 6, [&](XCONFIG* p) { return XCfgWrite(p, pszTopic, pszKey, pszValue); });
}

int XCfgWriteFileScrambled(const char* pszTopic, const char* pszKey, const char* pszValue,
                           const char* pszPath) {
  return OneShot(pszPath, 4, [&](XCONFIG* p) { return XCfgWrite(p, pszTopic, pszKey, pszValue); });
}

// ---- message catalogue ----

int XMsgSetFile(const char* pszPath) {
  if (pszPath == nullptr || std::strlen(pszPath) >= XMSG_PATH_SIZE) return 0;
  FILE* f = std::fopen(pszPath, "r");
  if (f != nullptr) {
    std::fclose(f);
  } else if (errno != EACCES) {
    return 0;
  }
  std::memcpy(g_msg_path, pszPath, std::strlen(pszPath) + 1);
  return 1;
}

int XMsgOpen() {
  if (g_msg_open || g_msg_path[0] == '\0') return 0;
  if (!XCfgOpenGlobal(g_msg_path, 1)) return 0;
  g_msg_open = 1;
  return 1;
}

int XMsgClose() {
  if (!g_msg_open) return 0;
  g_msg_open = 0;
  return XCfgCloseGlobal();
}

int XMsgGetVersion(char* pszOut, int32_t length) { return CopyCustom("Version", pszOut, length); }
int XMsgGetFileDate(char* pszOut, int32_t length) { return CopyCustom("FileDate", pszOut, length); }

int XMsgGetListItem(char* pszOut, const char* pszTopic, int32_t n) {
  return ReadCatalogue(pszOut, pszTopic, XCFG_TMP_KEY "%05d", n);
}

int XMsgGetNumbered(char* pszOut, const char* pszTopic, int32_t n) {
  return ReadCatalogue(pszOut, pszTopic, "m%d", n);
}

int XMsgGetLanguageName(char* pszOut, int32_t language) {
  if (language < 1) return 0;
  return XMsgGetListItem(pszOut, kMsgLanguageTopic, language - 1);
}

int32_t XMsgGetLanguageIndex(const char* pszName) {
  if (pszName == nullptr) return 0;
  char name[XCFG_VALUE_SIZE];
  for (int32_t i = 0; XMsgGetListItem(name, kMsgLanguageTopic, i); ++i) {
    if (StrCaseCompare(name, pszName) == 0) return i;
  }
  return 0;
}

char* XMsgGetText(char* pszOut, uint32_t id) {
  if (!g_msg_open || pszOut == nullptr || id <= XMSG_MAX_NO_LANGUAGE) return nullptr;
  char language[XCFG_VALUE_SIZE];
  if (!XMsgGetLanguageName(language, static_cast<int32_t>(id >> 24))) return nullptr;
  return XMsgGetNumbered(pszOut, language, static_cast<int32_t>(id & 0xFFFFu)) ? pszOut : nullptr;
}

// ---- numbers and lists ----

int XCfgHexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int XCfgDecDigit(int c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

uint32_t XCfgHexToInt(const char* pszText, int32_t length) {
  uint32_t value = 0;
  for (int32_t i = 0; pszText != nullptr && i < length && pszText[i] != '\0'; ++i) {
    value =
        value * 16u + static_cast<uint32_t>(XCfgHexDigit(static_cast<unsigned char>(pszText[i])));
  }
  return value;
}

int32_t XCfgDecToInt(const char* pszText, int32_t length) {
  uint32_t value = 0;
  for (int32_t i = 0; pszText != nullptr && i < length && pszText[i] != '\0'; ++i) {
    value =
        value * 10u + static_cast<uint32_t>(XCfgDecDigit(static_cast<unsigned char>(pszText[i])));
  }
  return static_cast<int32_t>(value);
}

int XCfgAppendItem(char* pszList, int32_t size, const char* pszName, const char* pszValue) {
  if (pszList == nullptr || pszValue == nullptr || size <= 0) return 0;
  const size_t list = std::strlen(pszList);
  size_t need = std::strlen(pszValue) + 1 + list + 1;
  if (pszName != nullptr) need += std::strlen(pszName) + 4;
  if (need >= static_cast<size_t>(size)) return 0;
  std::string item = list > 0 ? "," : "";
  if (pszName != nullptr) item += std::string(pszName) + "::";
  item += pszValue;
  std::memcpy(pszList + list, item.c_str(), item.size() + 1);
  return 1;
}

int XCfgSleep(int32_t seconds) {
  if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
  return 1;
}

// ---- identity ----

const char* XCfgGetLibName() { return "Tesskit"; }
const char* XCfgGetLibVersion() { return "1.8.1.1"; }
const char* XCfgGetLibraryVersion() { return XCfgGetLibVersion(); }
int XCfgCheckInterface(const char* pszVersion) {
  return pszVersion != nullptr && std::strcmp(pszVersion, "1.1.0.0") == 0;
}
int XCfgIsAvailable() { return 1; }
