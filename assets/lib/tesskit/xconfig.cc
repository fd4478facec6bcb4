#include "assets/lib/tesskit/xconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xassert.h"
#include "assets/lib/tesskit/xdebug.h"
#include "assets/lib/tesskit/xsafefile.h"
#include "assets/lib/tesskit/xtext.h"

namespace {

constexpr int32_t W = XCFG_WRITE;
constexpr int32_t S = XCFG_SCRAMBLED;
constexpr int32_t HC = XCFG_HASH_COMMENTS;
constexpr int32_t KA = XCFG_KEYLESS_ALL;
constexpr int32_t RAW = XCFG_RAW_LINES;
constexpr int32_t NTT = XCFG_NO_TMP_TOPIC;
constexpr int32_t CS = XCFG_CASE_SENSITIVE;

// Option bits by mode number.
constexpr int32_t kModeOptions[XCFG_MAX_MODE + 1] = {
    0,                        // not a mode
    0,                        // 1
    W,                        // 2
    S,                        // 3
    W | S,                    // 4
    HC | RAW | NTT | CS,      // 5
    W | HC | RAW | NTT | CS,  // 6
    KA,                       // 7
    W | KA,                   // 8
    S | KA,                   // 9
    W | S | KA,               // 10
    RAW | NTT,                // 11
    W | RAW | NTT,            // 12
    S | RAW | NTT,            // 13
    W | S | RAW | NTT,        // 14
};

unsigned char g_scramble_key[XCFG_SCRAMBLE_KEY_SIZE] = {0x6B, 0x3D, 0xA1, 0x5E,
                                                        0x92, 0x27, 0xC8, 0x74};

// The comment line written into an empty writable file.
const char kHeaderLine[] = "; Norvane (http://www.norvane.example)";
const char kTmpTopicLine[] = "[" XCFG_TMP_TOPIC "]\n";

int UpperAZ(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  // The markers the engine looks for start with a character without case.
  if (text[0] != prefix[0]) return false;
  return StrCaseCompareN(text, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

size_t LineLength(const XCONFIGLINE* line) {
  const size_t n = std::strlen(line->txt);
  return line->len > 0 && static_cast<size_t>(line->len) > n ? static_cast<size_t>(line->len) : n;
}

std::string TopicKey(const char* text) {
  std::string key;
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c == '[' || c == ']' || is_blank_char(c)) continue;
    key.push_back(static_cast<char>(UpperAZ(c)));
  }
  return key;
}

// Appends bytes of a scrambled line, each combined with the key byte of its
// position in the line; *key_pos is that position for the first byte and
// moves on. With end, the CR LF that ends the line follows and the next line
// starts again at key byte 0.
void ScrambleBytes(std::string* out, const char* text, size_t n, size_t* key_pos, bool end) {
  for (size_t i = 0; i < n; ++i, ++*key_pos) {
    out->push_back(static_cast<char>(text[i] ^ g_scramble_key[*key_pos % XCFG_SCRAMBLE_KEY_SIZE]));
  }
  if (!end) return;
  for (const char c : {'\r', '\n'}) {
    out->push_back(static_cast<char>(c ^ g_scramble_key[*key_pos % XCFG_SCRAMBLE_KEY_SIZE]));
    ++*key_pos;
  }
  *key_pos = 0;
}

// Splits a file's bytes into lines of at most XCFG_MAX_LINE - 1 characters.
// Plain lines end after a line feed; scrambled lines end at a decoded CR LF,
// which is dropped. A longer line comes out as several lines; in a scrambled
// file the key position runs on across them, as it was written. Each line
// starts where the previous one ended: plain lines are the bytes as they
// lie, and with decode a scrambled file is decoded in place, every line
// written right behind the previous one (never ahead of what is read).
class LineReader {
 public:
  LineReader(char* bytes, size_t size, bool scrambled, bool decode)
      : bytes_(bytes), size_(size), scrambled_(scrambled), decode_(decode) {}

  // The length of the next line; *cut tells that a scrambled line was cut at
  // the line buffer and the following line holds its rest.
  bool Next(size_t* len, bool* cut) {
    *cut = false;
    if (pos_ >= size_) return false;
    if (!scrambled_) {
      const size_t left = std::min(size_ - pos_, kMax);
      const void* lf = std::memchr(bytes_ + pos_, '\n', left);
      *len = lf != nullptr ? static_cast<const char*>(lf) - (bytes_ + pos_) + 1 : left;
      pos_ += *len;
      return true;
    }
    *len = 0;
    bool ended = false;
    while (pos_ < size_ && *len < kMax && !(ended = LineEndHere())) {
      const char c = Decoded(pos_++, key_pos_++);
      if (decode_) bytes_[out_ + *len] = c;
      ++*len;
    }
    out_ += *len;
    // A full line followed by its line end, the end of the file, or a cut.
    if (!ended) *cut = !LineEndHere() && pos_ < size_;
    return true;
  }

 private:
  static constexpr size_t kMax = XCFG_MAX_LINE - 1;

  char Decoded(size_t at, size_t key_pos) const {
    return static_cast<char>(bytes_[at] ^ g_scramble_key[key_pos % XCFG_SCRAMBLE_KEY_SIZE]);
  }
  // A decoded CR LF at the read position: consume it and restart the key.
  bool LineEndHere() {
    if (pos_ + 1 >= size_ || Decoded(pos_, key_pos_) != '\r' ||
        Decoded(pos_ + 1, key_pos_ + 1) != '\n') {
      return false;
    }
    pos_ += 2;
    key_pos_ = 0;
    return true;
  }

  char* const bytes_;
  const size_t size_;
  const bool scrambled_;
  const bool decode_;
  size_t pos_ = 0;  // next byte to read
  size_t out_ = 0;  // where the next decoded line goes
  size_t key_pos_ = 0;
};

// Reads the whole file into a malloc'ed block with room for one byte more;
// *size is the number of bytes read. Null when reading fails.
char* ReadAll(FILE* file, size_t* size) {
  struct stat st;
  size_t capacity = 4096;
  if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    capacity = static_cast<size_t>(st.st_size) + 1;
  }
  char* block = static_cast<char*>(std::malloc(capacity));
  size_t n = 0;
  while (block != nullptr) {
    n += std::fread(block + n, 1, capacity - 1 - n, file);
    if (n < capacity - 1) break;  // the end of the file, or an error
    const int more = std::fgetc(file);
    if (more == EOF) break;
    char* grown = static_cast<char*>(std::realloc(block, capacity * 2));
    if (grown == nullptr) std::free(block);
    block = grown;
    capacity *= 2;
    if (block != nullptr) block[n++] = static_cast<char>(more);
  }
  if (block != nullptr && std::ferror(file) != 0) {
    std::free(block);
    block = nullptr;
  }
  *size = n;
  return block;
}

// Replaces the file at path with bytes so that a crash at any moment leaves
// the old content or the new one (xsafefile.h): the old file's mode and
// owner are kept, a link of the saving user or root is saved through. The
// temporary name is "<name>.tmpXXXXXX" with six random letters, keeping at
// most 64 bytes of the file name, so that it fits the file system's name
// limit whatever the profile's name.
bool ReplaceFile(const std::string& target, const std::string& bytes) {
  const size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string stem = base.substr(0, 64) + ".tmp";
  const XSAFEOPTIONS options = {stem.c_str(), "", 0666,
                                XSAFE_DIR_SYNC_BEST_EFFORT | XSAFE_RANDOM_TEMP_NAME};
  XSAFERESULT result;
  const bool saved =
      XSafeReplaceFile(target.c_str(), bytes.data(), bytes.size(), &options, &result) == 1;
  // The temporaries that killed saves left in the directory the file was
  // saved in (where its links lead), also after a failure.
  XSafeRemoveStaleTemps(result.dir, stem.c_str(), "", XSAFE_STALE_TEMP_SECONDS);
  return saved;
}

// A line's bytes as a save sees them; cont marks a piece of a scrambled
// line longer than the line buffer.
struct LineView {
  const char* txt;
  size_t len;
  bool cont;
};

LineView ViewOf(const XCONFIGLINE* line) { return {line->txt, LineLength(line), line->cont != 0}; }

bool IsTmpTopicLine(const char* text, int32_t opts) {
  return !(opts & XCFG_NO_TMP_TOPIC) && StartsWithNoCase(text, "[" XCFG_TMP_TOPIC "]");
}

// Appends what a save writes for one line of a profile with options opts:
// nothing for the temporary topic (unless the profile keeps it), a line
// under a temporary key without its key (unless lines are raw), stored plain
// or scrambled. has_next tells whether a line follows; *key_pos runs on from
// a scrambled piece into the next one.
void AppendSaved(std::string* out, const LineView& line, int32_t opts, bool to_scrambled,
                 bool has_next, size_t* key_pos) {
  const bool from_scrambled = (opts & XCFG_SCRAMBLED) != 0;
  if (IsTmpTopicLine(line.txt, opts)) return;
  const char* text = line.txt;
  size_t n = line.len;
  if (!(opts & XCFG_RAW_LINES) && StartsWithNoCase(text, XCFG_TMP_KEY)) {
    const char* eq = static_cast<const char*>(std::memchr(text, '=', n));
    if (eq != nullptr) {
      n -= static_cast<size_t>(eq + 1 - text);
      text = eq + 1;
    }
  }
  if (to_scrambled) {
    // No line end between the pieces of a line longer than the line buffer.
    bool joined = line.cont;
    if (!from_scrambled) {  // the line feed becomes the scrambled line end
      const bool ended = n > 0 && text[n - 1] == '\n';
      joined = !ended && has_next;
      if (ended) --n;
      if (ended && n > 0 && text[n - 1] == '\r') --n;
    }
    ScrambleBytes(out, text, n, key_pos, !joined);
  } else {
    out->append(text, n);
    if (from_scrambled && !line.cont && (n == 0 || text[n - 1] != '\n')) out->push_back('\n');
  }
}

// The bytes a save writes: every line with text in order, without the
// temporary topic and temporary key prefixes the load added (unless the
// profile keeps them), stored plain or scrambled.
std::string SavedBytes(const XCONFIG* profile, bool to_scrambled) {
  const int32_t opts = XCfgModeOptions(profile->mode);
  std::string out;
  size_t key_pos = 0;
  for (const XCONFIGLINE* line = profile->lines; line != nullptr; line = line->next) {
    if (line->txt == nullptr) continue;
    AppendSaved(&out, ViewOf(line), opts, to_scrambled, line->next != nullptr, &key_pos);
  }
  return out;
}

// Length of a temporary key prefix: XCFG_TMP_KEY, five digits and '='.
constexpr size_t kTmpKeyPrefix = sizeof XCFG_TMP_KEY - 1 + 5 + 1;

// Writes the temporary key prefix of a number (kTmpKeyPrefix bytes).
void PutTmpKeyPrefix(char* out, unsigned number) {
  std::memcpy(out, XCFG_TMP_KEY, sizeof XCFG_TMP_KEY - 1);
  for (size_t d = kTmpKeyPrefix - 1; d-- > kTmpKeyPrefix - 6;) {
    out[d] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  out[kTmpKeyPrefix - 1] = '=';
}

// Where the load stands between two lines.
struct LoadState {
  bool waiting_for_topic;  // no topic line and no content line yet
  uint16_t key_number;     // the next temporary key
};

LoadState FirstLoadState(int32_t opts) { return {!(opts & XCFG_NO_TMP_TOPIC), 0}; }

// What the load makes of one line, decided on its text as read (up to a
// NUL, as the tests look at it).
struct LineDecision {
  bool topic;
  bool tmp_topic_before;  // the temporary topic goes in front of it
  uint32_t tmp_key;       // its temporary key number plus one; 0 for none
};

LineDecision DecideLine(const char* text, int32_t opts, LoadState* state) {
  LineDecision d{};
  d.topic = testHashTopic(text) != 0;
  const bool content = has_content(text) != 0;
  const bool tmp_key = !(opts & XCFG_RAW_LINES) && !d.topic && content &&
                       ((opts & XCFG_KEYLESS_ALL) || !is_key_line(text));
  if (state->waiting_for_topic && !d.topic && content) {
    d.tmp_topic_before = true;
    state->waiting_for_topic = false;
  }
  if (d.topic) {
    state->key_number = 0;
    state->waiting_for_topic = false;
  }
  if (tmp_key) d.tmp_key = state->key_number++ + 1u;
  return d;
}
// What the load decided for a line, kept in place of its text pointer until
// the text has its place: a temporary key number plus one (0 for none), and
// whether it is a topic line.
constexpr uintptr_t kTopicLine = uintptr_t{1} << 20;
constexpr uintptr_t kTmpKeyMask = kTopicLine - 1;
char* Decision(bool topic, uintptr_t tmp_key) {
  return reinterpret_cast<char*>((topic ? kTopicLine : 0) | tmp_key);
}
uintptr_t DecisionOf(const XCONFIGLINE& line) { return reinterpret_cast<uintptr_t>(line.txt); }

void FreeLoadBlocks(XCONFIG* profile) {
  std::free(profile->textBlock);
  std::free(profile->lineBlock);
  profile->textBlock = nullptr;
  profile->lineBlock = nullptr;
}

// Loads the file's bytes into lines. The profile takes over the block (size
// bytes read, room for one more): the lines' texts stay in it, each followed
// by a NUL and, where the rules call for one, preceded by its temporary key;
// the line records are one block as well. Nothing is allocated per line.
bool LoadLines(XCONFIG* profile, char* block, size_t size) {
  profile->textBlock = block;
  const int32_t opts = XCfgModeOptions(profile->mode);
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  size_t count = 0;
  size_t len = 0;
  bool cut = false;
  for (LineReader counter(block, size, scrambled, false); counter.Next(&len, &cut);) ++count;
  if (count == 0) return true;
  // One record more for a temporary topic.
  auto* records = static_cast<XCONFIGLINE*>(std::calloc(count + 1, sizeof(XCONFIGLINE)));
  if (records == nullptr) return false;
  profile->lineBlock = records;

  // Decide every line on its text as read (up to a NUL, as the tests look
  // at it) and measure the text the lines take with their NULs and prefixes.
  LoadState state = FirstLoadState(opts);
  size_t tmp_topic_at = count;  // the line the temporary topic goes before
  size_t read_end = 0;          // the lines' bytes as read end here
  size_t text_size = 0;
  LineReader reader(block, size, scrambled, true);
  for (size_t i = 0; reader.Next(&len, &cut); ++i) {
    char* text = block + read_end;
    const char after = text[len];
    text[len] = '\0';
    const LineDecision d = DecideLine(text, opts, &state);
    text[len] = after;
    if (d.tmp_topic_before) {
      tmp_topic_at = i;
      text_size += sizeof kTmpTopicLine;
    }
    records[i].len = static_cast<int32_t>(len);
    records[i].cont = cut ? 1 : 0;
    records[i].txt = Decision(d.topic, d.tmp_key);
    text_size += (d.tmp_key != 0 ? kTmpKeyPrefix : 0) + len + 1;
    read_end += len;
  }

  // Spread the texts out in place, from the last line back, so that none is
  // overwritten before it has moved.
  if (text_size + 1 > size + 1) {
    char* grown = static_cast<char*>(std::realloc(block, text_size + 1));
    if (grown == nullptr) return false;
    block = grown;
    profile->textBlock = block;
  }
  std::vector<bool> topics(count);
  size_t to = text_size;
  for (size_t i = count; i-- > 0;) {
    XCONFIGLINE& line = records[i];
    const size_t n = static_cast<size_t>(line.len);
    const uintptr_t decision = DecisionOf(line);
    const uintptr_t tmp_key = decision & kTmpKeyMask;
    topics[i] = (decision & kTopicLine) != 0;
    const size_t prefix = tmp_key != 0 ? kTmpKeyPrefix : 0;
    read_end -= n;
    to -= n + 1;
    std::memmove(block + to, block + read_end, n);
    block[to + n] = '\0';
    if (prefix != 0) {
      to -= prefix;
      PutTmpKeyPrefix(block + to, static_cast<unsigned>(tmp_key - 1));
    }
    line.txt = block + to;
    line.len = static_cast<int32_t>(prefix + n);
    if (i == tmp_topic_at) {
      to -= sizeof kTmpTopicLine;
      std::memcpy(block + to, kTmpTopicLine, sizeof kTmpTopicLine);
      records[count].txt = block + to;
      records[count].len = static_cast<int32_t>(sizeof kTmpTopicLine - 1);
    }
  }

  // Link the lines in file order, the temporary topic in its place, and
  // index the topic lines (the temporary topic is not).
  XCONFIGLINE* tail = nullptr;
  const auto link = [profile, &tail](XCONFIGLINE* line) {
    line->in_block = XCFG_IN_BLOCK_TEXT | XCFG_IN_BLOCK_LINE;
    line->prev = tail;
    if (tail != nullptr) tail->next = line;
    else profile->lines = line;
    tail = line;
  };
  for (size_t i = 0; i < count; ++i) {
    if (i == tmp_topic_at) link(&records[count]);
    link(&records[i]);
  }
  for (size_t i = 0; i < count; ++i) {
    if (topics[i] && !hashNewTextVal(&records[i], profile->topicIndex)) return false;
  }
  return true;
}

// Creates a missing file for a writable mode and gives an empty one the
// header line.
bool PrepareWritable(const char* path, bool scrambled) {
  FILE* in = std::fopen(path, scrambled ? "rb" : "r");
  if (in == nullptr) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    in = std::fopen(path, scrambled ? "rb" : "r");
    if (in == nullptr) return true;  // the read below fails and says so
  }
  const bool empty = std::fgetc(in) == EOF;
  std::fclose(in);
  if (!empty) return true;
  std::string header;
  if (scrambled) {
    size_t key_pos = 0;
    ScrambleBytes(&header, kHeaderLine, sizeof kHeaderLine - 1, &key_pos, true);
  } else {
    header = kHeaderLine;
  }
  FILE* out = std::fopen(path, scrambled ? "ab" : "a");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  return (std::fclose(out) == 0) && ok;
}

}  // namespace

int XCfgIsValidMode(int32_t mode) { return mode >= XCFG_MIN_MODE && mode <= XCFG_MAX_MODE; }
int XCfgIsReadOnlyMode(int32_t mode) { return XCfgIsValidMode(mode) && (mode % 2) == 1; }
int32_t XCfgModeOptions(int32_t mode) { return XCfgIsValidMode(mode) ? kModeOptions[mode] : 0; }
int32_t XCfgMaxLine() { return XCFG_MAX_LINE; }

const char* XCfgHeaderLine() { return kHeaderLine; }

void XCfgSetScrambleKey(const unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]) {
  std::memcpy(g_scramble_key, key, XCFG_SCRAMBLE_KEY_SIZE);
}

void XCfgGetScrambleKey(unsigned char key[XCFG_SCRAMBLE_KEY_SIZE]) {
  std::memcpy(key, g_scramble_key, XCFG_SCRAMBLE_KEY_SIZE);
}

// ---- line kinds ----

int is_blank_char(int c) { return StrIsBlank(c); }

int is_blank_line(const char* txt) {
  for (; *txt != '\0'; ++txt) {
    if (!is_blank_char(static_cast<unsigned char>(*txt))) return 0;
  }
  return 1;
}

int has_content(const char* txt) {
  while (*txt != '\0' && is_blank_char(static_cast<unsigned char>(*txt))) ++txt;
  return *txt != '\0' && *txt != ';' && *txt != '#';
}

int testHashTopic(const char* txt) {
  XASSERT(txt, "txt");
  // Without a '[' the counter never passes 1; up to the first bracket or ';'
  // nothing counts.
  if (std::strchr(txt, '[') == nullptr) return 0;
  txt += std::strcspn(txt, ";[]");
  if (*txt != '[' && *txt != ']') return 0;
  int counter = 0;
  bool bracket_seen = false;
  for (; *txt != '\0'; ++txt) {
    const char c = *txt;
    if (c == ';' && !bracket_seen) return 0;
    if (c == '[' || c == ']') {
      bracket_seen = true;
      ++counter;
      if (c == ']') break;
    } else if (counter == 1) {
      counter = 2;
    }
  }
  return counter == 3;
}

int is_bracket_line(const char* txt) {
  return std::strchr(txt, '[') != nullptr && txt[std::strcspn(txt, ";[")] == '[';
}

int get_topic_name(char* out, size_t size, const char* txt) {
  if (size == 0) return 0;
  out[0] = '\0';
  if (!is_bracket_line(txt)) return 0;
  const char* p = std::strchr(txt, '[') + 1;
  size_t n = 0;
  for (; *p != '\0' && *p != ']' && *p != '\n'; ++p) {
    if (*p != '[' && n + 1 < size) out[n++] = *p;
  }
  out[n] = '\0';
  return 1;
}

int is_key_line(const char* txt) {
  // Leading spaces are indentation; a leading tab is not.
  while (*txt == ' ') ++txt;
  const char* eq = std::strchr(txt, '=');
  if (eq == nullptr || eq == txt) return 0;
  const char* p = txt;
  bool letter = false;
  for (; p < eq && *p != ' ' && *p != '\t'; ++p) {
    if (StrIsAlpha(static_cast<unsigned char>(*p))) letter = true;
  }
  for (; p < eq; ++p) {
    if (*p != ' ' && *p != '\t') return 0;  // a second word
  }
  return letter ? 1 : 0;
}

void getTopicHashKey(char* Buffer, size_t size, const char* TopicLine) {
  XASSERT(Buffer, "Buffer");
  XASSERT(TopicLine, "TopicLine");
  XASSERT(Buffer != TopicLine, "Buffer!=TopicLine");
  if (size == 0) return;
  const std::string key = TopicKey(TopicLine);
  const size_t n = std::min(key.size(), size - 1);
  std::memcpy(Buffer, key.data(), n);
  Buffer[n] = '\0';
}

// ---- line list and topic index ----

int hashNewTextVal(XCONFIGLINE* line, XHASH* index) {
  XASSERT(line, "ptr");
  XASSERT(index, "h");
  XASSERT(line->txt, "txt");
  XASSERT(!line->hash_flag, "!(ptr->hash_flag)");
  if (!testHashTopic(line->txt)) return 1;
  const std::string key = TopicKey(line->txt);
  void* found = nullptr;
  if (HashGet(index, key.c_str(), &found)) return 1;
  if (!HashInsert(index, key.c_str(), &line)) return 0;
  line->hash_flag = 1;
  return 1;
}

int removeTopicHashEntry(XCONFIGLINE* line, XHASH* index) {
  XASSERT(line, "ptr");
  XASSERT(index, "h");
  if (!line->hash_flag) return 1;
  XASSERT(testHashTopic(line->txt), "testHashTopic(ptr->txt)");
  HashRemove(index, TopicKey(line->txt).c_str(), nullptr);
  line->hash_flag = 0;
  return 1;
}

XCONFIGLINE* findTopicHashPtr(const char* topic, XHASH* index) {
  XASSERT(topic, "topic");
  XASSERT(index, "h");
  void* found = nullptr;
  if (!HashGet(index, TopicKey(topic).c_str(), &found)) return nullptr;
  return *static_cast<XCONFIGLINE**>(found);
}

namespace {

// Unlinks and frees a line that is out of the index; returns the next.
XCONFIGLINE* UnlinkLine(XCONFIGLINE** pLines, XCONFIGLINE* line) {
  XCONFIGLINE* next = line->next;
  if (line->prev != nullptr) line->prev->next = next;
  else *pLines = next;
  if (next != nullptr) next->prev = line->prev;
  if (!(line->in_block & XCFG_IN_BLOCK_TEXT)) std::free(line->txt);
  if (!(line->in_block & XCFG_IN_BLOCK_LINE)) std::free(line);
  return next;
}

}  // namespace

namespace {

// Gives a line a text of its own (a malloc'ed copy, which it then owns).
void TakeText(XCONFIGLINE* line, char* copy, size_t len) {
  if (!(line->in_block & XCFG_IN_BLOCK_TEXT)) std::free(line->txt);
  line->in_block &= ~XCFG_IN_BLOCK_TEXT;
  line->txt = copy;
  line->len = static_cast<int32_t>(len);
}

// After the indexed line of a topic key left the index: the first other
// topic line with that key takes its place, as a load of the file would
// index it.
void IndexNextWithKey(XCONFIGLINE* first, const std::string& key, XHASH* index) {
  for (XCONFIGLINE* l = first; l != nullptr; l = l->next) {
    if (l->txt == nullptr || l->hash_flag || !testHashTopic(l->txt) || TopicKey(l->txt) != key)
      continue;
    if (HashInsert(index, key.c_str(), &l)) l->hash_flag = 1;
    return;
  }
}

}  // namespace

int set_line_text(XCONFIGLINE* line, const char* text, XHASH* index) {
  XASSERT(line, "ptr");
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, text, n + 1);
  const bool indexed = line->hash_flag != 0;
  const std::string key = indexed ? TopicKey(line->txt) : std::string();
  removeTopicHashEntry(line, index);
  TakeText(line, copy, n);
  line->cont = 0;  // a whole line now
  if (!hashNewTextVal(line, index)) return 0;
  if (indexed && !line->hash_flag) {
    XCONFIGLINE* first = line;
    while (first->prev != nullptr) first = first->prev;
    IndexNextWithKey(first, key, index);
  }
  return 1;
}

XCONFIGLINE* new_line_after(XCONFIGLINE** pLines, XCONFIGLINE* line, size_t size) {
  auto* fresh = static_cast<XCONFIGLINE*>(std::calloc(1, sizeof(XCONFIGLINE)));
  if (fresh == nullptr) return nullptr;
  fresh->txt = static_cast<char*>(std::calloc(size > 0 ? size : 1, 1));
  if (fresh->txt == nullptr) {
    std::free(fresh);
    return nullptr;
  }
  XCONFIGLINE* next = line != nullptr ? line->next : *pLines;
  fresh->prev = line;
  fresh->next = next;
  if (line != nullptr) line->next = fresh;
  else *pLines = fresh;
  if (next != nullptr) next->prev = fresh;
  return fresh;
}

XCONFIGLINE* delete_line(XCONFIGLINE** pLines, XCONFIGLINE* line, XHASH* index) {
  XASSERT(line, "ptr");
  const bool indexed = index != nullptr && line->hash_flag;
  const std::string key = indexed ? TopicKey(line->txt) : std::string();
  if (index != nullptr) removeTopicHashEntry(line, index);
  XCONFIGLINE* next = UnlinkLine(pLines, line);
  if (indexed) IndexNextWithKey(*pLines, key, index);
  return next;
}

void free_all_lines(XCONFIGLINE** pLines, XHASH* index) {
  while (*pLines != nullptr) {
    if (index != nullptr) removeTopicHashEntry(*pLines, index);
    UnlinkLine(pLines, *pLines);
  }
}

XCONFIGLINE* XCfgLastLine(const XCONFIG* pProfile) {
  XCONFIGLINE* line = pProfile->lines;
  while (line != nullptr && line->next != nullptr) line = line->next;
  return line;
}

XCONFIGLINE* XCfgInsertLine(XCONFIG* pProfile, XCONFIGLINE* after, const char* text) {
  const bool plain = !(XCfgModeOptions(pProfile->mode) & XCFG_SCRAMBLED);
  if (after != nullptr) after->cont = 0;  // a scrambled piece gets its line end
  if (plain && after != nullptr && after->txt != nullptr) {
    const size_t n = LineLength(after);
    if (n > 0 && after->txt[n - 1] != '\n') {
      // Only the text up to a NUL can get the line feed; the rest stays.
      std::string ended(after->txt, n);
      ended.push_back('\n');
      char* copy = static_cast<char*>(std::malloc(ended.size() + 1));
      if (copy == nullptr) return nullptr;
      std::memcpy(copy, ended.data(), ended.size() + 1);
      TakeText(after, copy, ended.size());
    }
  }
  const size_t n = std::strlen(text);
  XCONFIGLINE* line = new_line_after(&pProfile->lines, after, n + 1);
  if (line == nullptr) return nullptr;
  std::memcpy(line->txt, text, n);
  line->len = static_cast<int32_t>(n);
  if (!hashNewTextVal(line, pProfile->topicIndex)) {
    delete_line(&pProfile->lines, line, pProfile->topicIndex);
    return nullptr;
  }
  return line;
}

// ---- edits that a write-back keeps ----

namespace {

// Whether the bytes saved for a line end it in the file: a plain line with
// its line feed, a scrambled line that is no piece of a longer one. A line
// without text is not taken as one.
bool EndsLine(const XCONFIGLINE* line, bool scrambled) {
  if (line->txt == nullptr) return false;
  if (scrambled) return line->cont == 0;
  const size_t n = LineLength(line);
  return n > 0 && line->txt[n - 1] == '\n';
}

// Whether the load, reading from the start of this line, decides it and the
// lines after it whatever came before: a topic line (the save writes it as it
// is held) that starts a line of the file.
bool StartsSection(const XCONFIGLINE* line, int32_t opts) {
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  return line->txt != nullptr && testHashTopic(line->txt) && !IsTmpTopicLine(line->txt, opts) &&
         ((opts & XCFG_RAW_LINES) || !StartsWithNoCase(line->txt, XCFG_TMP_KEY)) &&
         (line->prev == nullptr || EndsLine(line->prev, scrambled));
}

// A line that no key can find: blank, or a ';' comment.
bool Keyless(const char* text) {
  while (*text != '\0' && is_blank_char(static_cast<unsigned char>(*text))) ++text;
  return *text == '\0' || *text == ';';
}

constexpr size_t kNone = static_cast<size_t>(-1);

// Saves lines and loads the bytes again from *state, comparing each line the
// load makes with the next of want (a temporary key's letters may differ in
// case, as no key lookup of the modes that have temporary keys sees case).
// 1 when all agree and none is left over, 0 when one differs, -1 when the
// load numbers a line under a temporary key while the number it starts from
// is not known (*known false; a topic line makes it known). *tmp_topic
// receives where the load put a temporary topic among want, or kNone.
int Replay(const std::vector<LineView>& lines, const std::vector<const LineView*>& want,
           int32_t opts, LoadState* state, bool* known, size_t* tmp_topic) {
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  // Reused from check to check: one runs on every change.
  thread_local std::string bytes;
  bytes.clear();
  size_t key_pos = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    AppendSaved(&bytes, lines[i], opts, scrambled, i + 1 < lines.size(), &key_pos);
  *tmp_topic = kNone;
  LineReader reader(&bytes[0], bytes.size(), scrambled, true);
  size_t at = 0, len = 0, n = 0;
  bool cut = false;
  while (reader.Next(&len, &cut)) {
    char* text = &bytes[at];
    at += len;
    const char after = text[len];
    text[len] = '\0';
    const LineDecision d = DecideLine(text, opts, state);
    text[len] = after;
    if (d.topic) *known = true;
    if (d.tmp_key != 0 && !*known) return -1;
    if (d.tmp_topic_before) *tmp_topic = n;
    if (n == want.size()) return 0;
    const LineView& was = *want[n++];
    const size_t prefix = d.tmp_key != 0 ? kTmpKeyPrefix : 0;
    if (was.len != prefix + len || was.cont != cut) return 0;
    if (prefix != 0) {
      char key[kTmpKeyPrefix];
      PutTmpKeyPrefix(key, d.tmp_key - 1);
      for (size_t i = 0; i < prefix; ++i) {
        if (UpperAZ(static_cast<unsigned char>(was.txt[i])) !=
            UpperAZ(static_cast<unsigned char>(key[i])))
          return 0;
      }
    }
    if (std::memcmp(was.txt + prefix, text, len) != 0) return 0;
  }
  return n == want.size() ? 1 : 0;
}

// Whether lines held in a row (a section of the profile from its start or
// from a topic line that starts a file line, up to a topic line that ends
// one or the end) would read the same after a write-back and a load: each
// comes back as it is held. The temporary topic may come back elsewhere when
// only lines that no key finds lie between its two places, and may be left
// out when no key follows it before the next bracket line.
bool ComeBackAsHeld(const std::vector<LineView>& lines, int32_t opts) {
  thread_local std::vector<const LineView*> held;  // without temporary topics
  held.clear();
  size_t held_topic = kNone;  // where the temporary topic stands, among held
  for (const LineView& l : lines) {
    if (!IsTmpTopicLine(l.txt, opts)) {
      held.push_back(&l);
    } else if (held_topic == kNone) {
      held_topic = held.size();
    } else {
      return false;  // the load makes one at most
    }
  }
  LoadState state = FirstLoadState(opts);
  bool known = true;
  size_t loaded_topic = kNone;
  if (Replay(lines, held, opts, &state, &known, &loaded_topic) != 1) return false;
  if (held_topic == kNone) return loaded_topic == kNone;
  // The keys that the temporary topic finds in memory and after the load.
  size_t from = held_topic;
  size_t to = loaded_topic == kNone ? held.size() : loaded_topic;
  if (to < from) std::swap(from, to);
  for (size_t i = from; i < to; ++i) {
    if (loaded_topic == kNone && is_bracket_line(held[i]->txt)) break;
    if (!Keyless(held[i]->txt)) return false;
  }
  return true;
}

// The number of a line held under a temporary key, or -1.
int32_t TmpKeyNumber(const char* text, int32_t opts) {
  if ((opts & XCFG_RAW_LINES) || !StartsWithNoCase(text, XCFG_TMP_KEY)) return -1;
  int32_t number = 0;
  for (size_t i = sizeof XCFG_TMP_KEY - 1; i < kTmpKeyPrefix - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    number = number * 10 + (text[i] - '0');
  }
  return text[kTmpKeyPrefix - 1] == '=' ? number : -1;
}

// What the load did with a held line, as its text shows: a topic line
// restarts the temporary keys, a line under one gives their next number,
// and a content line ends the wait for the first topic.
void StepHeld(const char* text, int32_t opts, LoadState* state, bool* known) {
  if (testHashTopic(text)) {
    *state = {false, 0};
    *known = true;
    return;
  }
  const int32_t number = TmpKeyNumber(text, opts);
  if (number >= 0) {
    *state = {false, static_cast<uint16_t>(number + 1)};
    *known = true;
  } else if (has_content(text)) {
    state->waiting_for_topic = false;
  }
}

enum Verdict { kDiffers = 0, kSame = 1, kUndecided = -1 };

// The check of ComeBackAsHeld on the few lines around a change: from the
// nearest content or topic line before it that starts a file line (the
// load's state after it shows in its text, or is needed only for temporary
// keys) to the first line after it that ends one. The lines after that load
// as before when the temporary key number there is the same, or when no
// temporary key follows before the next topic line. replaced and removed are
// the lines the change takes out; region what it puts in after before.
// kUndecided where it cannot tell (the profile's front, where the temporary
// topic goes, unknown numbers): ComeBackAsHeld on the whole sections then.
Verdict ComeBackNearby(const XCONFIGLINE* before, const XCONFIGLINE* replaced, size_t removed,
                       const XCONFIGLINE* next, const std::vector<LineView>& region, int32_t opts) {
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  const XCONFIGLINE* start = before;
  for (;; start = start->prev) {
    if (start == nullptr || start->prev == nullptr || start->txt == nullptr ||
        IsTmpTopicLine(start->txt, opts))
      return kUndecided;
    if (EndsLine(start->prev, scrambled) && (testHashTopic(start->txt) || has_content(start->txt)))
      break;
  }
  thread_local std::vector<LineView> lines;
  thread_local std::vector<const LineView*> want;
  lines.clear();
  want.clear();
  LoadState state = {false, 0};
  bool known = false;
  const int32_t number = TmpKeyNumber(start->txt, opts);
  if (number >= 0) {
    state.key_number = static_cast<uint16_t>(number);
    known = true;
  }
  LoadState held = state;
  bool held_known = known;
  for (const XCONFIGLINE* l = start; l != before->next; l = l->next) {
    if (l->txt == nullptr) return kUndecided;
    lines.push_back(ViewOf(l));
    StepHeld(l->txt, opts, &held, &held_known);
  }
  for (size_t i = 0; i < removed; ++i, replaced = replaced->next) {
    if (replaced->txt == nullptr) return kUndecided;
    StepHeld(replaced->txt, opts, &held, &held_known);
  }
  lines.insert(lines.end(), region.begin(), region.end());
  const auto ended = [scrambled](const LineView& v) {
    return scrambled ? !v.cont : v.len > 0 && v.txt[v.len - 1] == '\n';
  };
  for (; next != nullptr && (lines.empty() || !ended(lines.back())); next = next->next) {
    if (next->txt == nullptr) return kUndecided;
    lines.push_back(ViewOf(next));
    StepHeld(next->txt, opts, &held, &held_known);
  }
  for (const LineView& l : lines) {
    if (IsTmpTopicLine(l.txt, opts)) return kUndecided;
    want.push_back(&l);
  }
  size_t tmp_topic = kNone;
  const int replayed = Replay(lines, want, opts, &state, &known, &tmp_topic);
  if (replayed != 1) return replayed == 0 ? kDiffers : kUndecided;
  if (known != held_known) return kUndecided;
  if (!known || state.key_number == held.key_number) return kSame;
  for (const XCONFIGLINE* l = next; l != nullptr; l = l->next) {
    if (l->txt == nullptr || IsTmpTopicLine(l->txt, opts)) return kUndecided;
    if (testHashTopic(l->txt)) return kSame;
    if (TmpKeyNumber(l->txt, opts) >= 0) return kDiffers;
  }
  return kSame;
}

}  // namespace

int XCfgReplaceLines(XCONFIG* pProfile, XCONFIGLINE* after, size_t remove, const char* const* texts,
                     size_t count) {
  const int32_t opts = XCfgModeOptions(pProfile->mode);
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  XCONFIGLINE* next = after != nullptr ? after->next : pProfile->lines;
  XCONFIGLINE* last_removed = after;
  for (size_t i = 0; i < remove; ++i, next = next->next) {
    if (next == nullptr) return 0;
    last_removed = next;
  }

  // The lines the edit puts in: a line that gets a line inserted after it
  // ends in a line feed (XCfgInsertLine), so an insertion rewrites the line
  // it follows.
  const bool inserted_after = remove == 0 && count > 0 && after != nullptr;
  const XCONFIGLINE* before = inserted_after ? after->prev : after;
  std::vector<std::string> ended;  // texts that get their line feed
  ended.reserve(count + 1);
  std::vector<LineView> region;
  region.reserve(count + 1);
  const auto add = [&](const char* text, size_t len, bool more) {
    if (!scrambled && more && len > 0 && text[len - 1] != '\n') {
      ended.emplace_back(text, len);
      ended.back().push_back('\n');
      region.push_back({ended.back().c_str(), len + 1, false});
    } else {
      region.push_back({text, len, false});
    }
  };
  if (inserted_after && after->txt != nullptr) add(after->txt, LineLength(after), true);
  for (size_t i = 0; i < count; ++i) add(texts[i], std::strlen(texts[i]), i + 1 < count);

  const XCONFIGLINE* replaced = inserted_after      ? after
                                : before != nullptr ? before->next
                                                    : pProfile->lines;
  const Verdict nearby =
      before != nullptr
          ? ComeBackNearby(before, replaced, inserted_after ? 1 : remove, next, region, opts)
          : kUndecided;
  if (nearby == kDiffers) return 0;
  if (nearby == kUndecided) {
    // The whole sections the change touches, from the topic line before it
    // (or the front) to the topic line after it (or the end).
    std::vector<const XCONFIGLINE*> head;
    for (const XCONFIGLINE* l = before; l != nullptr; l = l->prev) {
      head.push_back(l);
      if (StartsSection(l, opts)) break;
    }
    std::vector<LineView> lines;
    lines.reserve(head.size() + region.size() + 64);
    for (size_t i = head.size(); i-- > 0;) {
      if (head[i]->txt != nullptr) lines.push_back(ViewOf(head[i]));
    }
    lines.insert(lines.end(), region.begin(), region.end());
    for (const XCONFIGLINE* l = next; l != nullptr; l = l->next) {
      if (l->txt == nullptr) continue;
      lines.push_back(ViewOf(l));
      if (StartsSection(l, opts) && EndsLine(l, scrambled)) break;
    }
    if (!ComeBackAsHeld(lines, opts)) return 0;
  }

  // The new lines go after the last line they replace, which then goes.
  XCONFIGLINE* at = last_removed;
  XCONFIGLINE* first_new = nullptr;
  for (size_t i = 0; i < count; ++i) {
    XCONFIGLINE* line = XCfgInsertLine(pProfile, at, texts[i]);
    if (line == nullptr) {
      while (first_new != nullptr && at != nullptr && at != last_removed) {
        XCONFIGLINE* prev = at->prev;
        delete_line(&pProfile->lines, at, pProfile->topicIndex);
        at = prev;
      }
      return 0;
    }
    if (first_new == nullptr) first_new = line;
    at = line;
  }
  XCONFIGLINE* line = after != nullptr ? after->next : pProfile->lines;
  for (size_t i = 0; i < remove; ++i)
    line = delete_line(&pProfile->lines, line, pProfile->topicIndex);
  return 1;
}

// ---- open, save, close ----

int _open_profile(XCONFIG* pProfile, const char* pszPath, int32_t mode) {
  if (pProfile == nullptr || pszPath == nullptr || !XCfgIsValidMode(mode)) return 0;
  if (pProfile->open) {
    if (StrCaseCompare(pszPath, pProfile->path) == 0) return 1;
    XDbgInfo("ERR: _open_profile: try to open file <%s>, but file <%s> is opened in this profile!",
             pszPath, pProfile->path);
    return 0;
  }
  if (std::strlen(pszPath) >= XCFG_PATH_SIZE) return 0;
  const int32_t opts = XCfgModeOptions(mode);
  const bool scrambled = (opts & XCFG_SCRAMBLED) != 0;
  if ((opts & XCFG_WRITE) && !PrepareWritable(pszPath, scrambled)) return 0;

  pProfile->mode = mode;
  pProfile->modified = 0;
  pProfile->file = std::fopen(pszPath, scrambled ? "rb" : "r");
  if (pProfile->file == nullptr) return 0;
  std::memcpy(pProfile->path, pszPath, std::strlen(pszPath) + 1);
  pProfile->topicIndex = nullptr;
  if (!HashCreate(XCFG_TOPIC_BUCKETS, &pProfile->topicIndex, COPY_BLOCK_HASH_MODE,
                  sizeof(XCONFIGLINE*))) {
    std::fclose(pProfile->file);
    pProfile->file = nullptr;
    return 0;
  }
  pProfile->lines = nullptr;
  pProfile->textBlock = nullptr;
  pProfile->lineBlock = nullptr;
  size_t size = 0;
  char* bytes = ReadAll(pProfile->file, &size);
  const bool loaded = bytes != nullptr && LoadLines(pProfile, bytes, size);
  if (!loaded) {
    free_all_lines(&pProfile->lines, pProfile->topicIndex);
    FreeLoadBlocks(pProfile);
    HashDestroy(pProfile->topicIndex);
    pProfile->topicIndex = nullptr;
  }
  pProfile->open = loaded ? 1 : 0;
  std::fclose(pProfile->file);
  pProfile->file = nullptr;
  return pProfile->open;
}

int _close_profile(XCONFIG* pProfile) {
  if (pProfile == nullptr || !pProfile->open) return 0;
  const int32_t opts = XCfgModeOptions(pProfile->mode);
  int result = 1;
  if ((opts & XCFG_WRITE) && pProfile->modified) {
    result =
        ReplaceFile(pProfile->path, SavedBytes(pProfile, (opts & XCFG_SCRAMBLED) != 0)) ? 1 : 0;
  }
  free_all_lines(&pProfile->lines, pProfile->topicIndex);
  FreeLoadBlocks(pProfile);
  pProfile->open = 0;
  HashDestroy(pProfile->topicIndex);
  pProfile->topicIndex = nullptr;
  return result;
}

int XCfgLineSplitsPlain(const XCONFIGLINE* line) {
  if (line->txt == nullptr) return 0;
  const size_t n = LineLength(line);
  return n > 1 && std::memchr(line->txt, '\n', n - 1) != nullptr ? 1 : 0;
}

namespace {

int SaveAs(const XCONFIG* pProfile, const char* pszPath, int32_t mode, bool split) {
  if (pProfile == nullptr || !pProfile->open || pszPath == nullptr || !XCfgIsValidMode(mode)) {
    return 0;
  }
  const bool scrambled = (XCfgModeOptions(mode) & XCFG_SCRAMBLED) != 0;
  if (!split && !scrambled && (XCfgModeOptions(pProfile->mode) & XCFG_SCRAMBLED)) {
    for (const XCONFIGLINE* line = pProfile->lines; line != nullptr; line = line->next) {
      if (XCfgLineSplitsPlain(line)) return 0;
    }
  }
  return ReplaceFile(pszPath, SavedBytes(pProfile, scrambled)) ? 1 : 0;
}

}  // namespace

int XCfgSaveAs(const XCONFIG* pProfile, const char* pszPath, int32_t mode) {
  return SaveAs(pProfile, pszPath, mode, false);
}

int XCfgSaveAsSplitting(const XCONFIG* pProfile, const char* pszPath, int32_t mode) {
  return SaveAs(pProfile, pszPath, mode, true);
}

XCONFIG* XCfgCreate(const char* pszPath, int32_t mode) {
  auto* profile = static_cast<XCONFIG*>(std::calloc(1, sizeof(XCONFIG)));
  if (profile == nullptr) return nullptr;
  if (!_open_profile(profile, pszPath, mode)) {
    std::free(profile);
    return nullptr;
  }
  return profile;
}

int XCfgDestroy(XCONFIG** phProfile) {
  if (phProfile == nullptr || *phProfile == nullptr) return 0;
  const int result = _close_profile(*phProfile);
  std::free(*phProfile);
  *phProfile = nullptr;
  return result;
}

int32_t XCfgDump(const XCONFIG* pProfile) {
  if (pProfile == nullptr) return 0;
  int32_t count = 0;
  for (const XCONFIGLINE* line = pProfile->lines; line != nullptr; line = line->next) {
    XDbgInfo("%s", line->txt != nullptr ? line->txt : "node without text memory\n");
    ++count;
  }
  return count;
}
