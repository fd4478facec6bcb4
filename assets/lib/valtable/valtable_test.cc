/*
 * Checks the process-wide value table through its public functions: insertion, lookup, removal,
 * storage ownership, and the text, list, print and XML output. A fixture starts and frees the
 * table around each test that stores entries, as they all share one table. Tests usually insert
 * entries, reach the storage by id through a small helper, and compare output with text built by a
 * printf-style helper. One table of sample values drives the rendering checks, so the four outputs
 * of a type are held against the same bytes.
 */
#include "assets/lib/valtable/valtable.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// VTBFree takes the table out of use, so each test needs the VTBInit of SetUp even when an earlier
// test has already run.
class ValTableTest : public ::testing::Test {
 protected:
  void SetUp() override { VTBInit(); }
  void TearDown() override { VTBFree(); }
};

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Results longer than 4095 characters are cut. The format attribute on the declaration lets the
// compiler check the arguments against the format.
std::string Fmt(const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The 'x' fill means that the end of the returned text comes from a terminator VTBDump wrote, not
// from zeroed memory.
std::string Dump(int32_t size = 65536) {
  std::vector<char> buf(size, 'x');
  EXPECT_EQ(1, VTBDump(buf.data(), size));
  return buf.data();
}

// The file is closed before it is read back so that buffered output has reached it. The returned
// count must equal the file's length in bytes.
std::string Xml(int32_t level) {
  quorvi::testing::TempDir dir;
  std::string path = dir.File("v.xml");
  FILE* f = std::fopen(path.c_str(), "wb");
  int32_t n = VTBWriteXml(f, level);
  std::fclose(f);
  std::string text = quorvi::testing::TempDir::Read(path);
  EXPECT_EQ(static_cast<int32_t>(text.size()), n);
  return text;
}

// The lookup result is ignored, so pass only ids that the test has inserted.
void* DataOf(int32_t id) {
  void* p = nullptr;
  VTBGetData(id, &p);
  return p;
}

TEST(ValTableTypes, SizesAndNames) {
  struct Case {
    const char* name;
    int32_t code;
    int32_t size;
  };
  // Mixed case shows that type names ignore case. INT is no type name, and its code 0 in turn has
  // size 0.
  const Case cases[] = {{"SHORT", 1, 2},  {"ushort", 2, 2}, {"Long", 3, 4},   {"ULONG", 4, 4},
                        {"DOUBLE", 5, 8}, {"byte", 6, 1},   {"STRING", 7, 1}, {"INT", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, VTBTypeFromName(c.name)) << c.name;
    EXPECT_EQ(c.size, UMLGetTypeSize(c.code)) << c.name;
  }
  EXPECT_EQ(0, UMLGetTypeSize(8));
  EXPECT_EQ(0, VTBTypeFromName(nullptr));
}

TEST_F(ValTableTest, LookupsFindTheFirstEntryOfAnId) {
  ASSERT_EQ(1, VTBInsertNode(7, VTB_LONG, 4, nullptr, "first"));
  // A duplicate id is accepted and appended behind the first, where only its name reaches it for
  // now.
  ASSERT_EQ(1, VTBInsertNode(7, VTB_SHORT, 2, nullptr, "second"));
  int32_t type = 0, size = 0;
  char name[VTB_NAME_SIZE];
  ASSERT_EQ(1, VTBGetEntry(7, &type, &size, nullptr, name));
  EXPECT_STREQ("first", name);
  EXPECT_EQ(VTB_LONG, type);
  EXPECT_EQ(4, VTBGetSize(7));
  int32_t id = 0;
  ASSERT_EQ(1, VTBGetEntryByName("second", &id, &type, &size, nullptr));
  EXPECT_EQ(VTB_SHORT, type);
  // Removing drops the first; the second is then found by the id.
  ASSERT_EQ(1, VTBRemove(7));
  EXPECT_EQ(VTB_SHORT, VTBGetType(7));
  EXPECT_EQ(0, VTBGetSize(99));
  EXPECT_EQ(0, VTBGetType(99));
  EXPECT_EQ(0, VTBGetEntry(99, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, VTBGetId("Second", &id));  // names compare exactly
}

TEST_F(ValTableTest, NameLengthLimit) {
  // 31 characters and the terminator just fill the 32-byte name field; 32 characters leave no room
  // for the terminator.
  const std::string n31(31, 'a'), n32(32, 'b');
  EXPECT_EQ(1, VTBInsertNode(1, VTB_LONG, 4, nullptr, n31.c_str()));
  CaptureStdout();
  EXPECT_EQ(0, VTBInsertNode(2, VTB_LONG, 4, nullptr, n32.c_str()));
  EXPECT_EQ("ERR: VTBInsertNode(): VarName <" + n32 + "> longer than bufsize <32>\n",
            GetCapturedStdout());
  EXPECT_EQ(0, VTBInsertNode(3, VTB_LONG, 4, nullptr, nullptr));
  EXPECT_EQ(0, VTBInsertNode(4, VTB_LONG, -4, nullptr, "negative"));
  // Only the 31-character name was stored; the refused insertions leave no entry behind.
  EXPECT_EQ(1, VTBGetCount());
}

TEST_F(ValTableTest, StorageOwnership) {
  int32_t foreign = 42;
  ASSERT_EQ(1, VTBInsertNode(1, VTB_LONG, 4, &foreign, "foreign"));
  ASSERT_EQ(1, VTBInsertNode(2, VTB_LONG, 8, nullptr, "owned"));
  // Owned storage starts zero-filled.
  int32_t got[2] = {-1, -1};
  ASSERT_EQ(1, VTBCopyData(2, got));
  EXPECT_EQ(0, got[0]);
  EXPECT_EQ(0, got[1]);
  const int32_t set[2] = {5, -6};
  ASSERT_EQ(1, VTBSetData(2, set));
  ASSERT_EQ(1, VTBCopyDataByName("owned", got));
  EXPECT_EQ(-6, got[1]);
  // Repointing frees the owned block (the sanitizer run would report a leak).
  int32_t other[2] = {8, 9};
  ASSERT_EQ(1, VTBSetDataPointer(2, other, 8));
  EXPECT_EQ(other, DataOf(2));
  // The entry is 4 bytes long, so only the first element of set, 5, is copied, and it lands
  // directly in the caller's variable.
  ASSERT_EQ(1, VTBSetData(1, set));
  EXPECT_EQ(5, foreign);
  // A prepared record without storage is given owned storage.
  VTBEntry e;
  // Clearing the record leaves data null, which is what asks the table to allocate storage.
  std::memset(&e, 0, sizeof e);
  e.id = 3;
  e.type = VTB_SHORT;
  e.size = 2;
  e.reserved = 77;
  std::strcpy(e.name, "prepared");
  ASSERT_EQ(1, VTBInsertEntry(&e));
  EXPECT_NE(nullptr, DataOf(3));
  VTBFree();
  EXPECT_EQ(5, foreign);  // never freed by the table
  other[0] = 1;
  // Out of use until the next VTBInit.
  EXPECT_EQ(0, VTBInsertNode(4, VTB_LONG, 4, nullptr, "late"));
  // The table must be ready again for the insertion below; TearDown then frees that entry.
  VTBInit();
  EXPECT_EQ(1, VTBInsertNode(4, VTB_LONG, 4, nullptr, "late"));
}

TEST_F(ValTableTest, SetText) {
  ASSERT_EQ(1, VTBInsertNode(1, VTB_STRING, 8, nullptr, "s"));
  ASSERT_EQ(1, VTBInsertNode(2, VTB_DOUBLE, 8, nullptr, "d"));
  ASSERT_EQ(1, VTBSetText(1, "STRING", "123456789"));
  // This pointer is read again after the second VTBSetText, so the text has to be replaced in
  // place.
  const char* s = static_cast<const char*>(DataOf(1));
  // Size 8 keeps seven characters, and the eighth byte compared is the terminator.
  EXPECT_EQ(0, std::memcmp(s, "1234567", 8));
  ASSERT_EQ(1, VTBSetText(1, "STRING", "ab"));
  // The literal's implicit terminator is the eighth byte. The old tail 34567 must be overwritten
  // with zeros, not just cut off by one.
  EXPECT_EQ(0, std::memcmp(s, "ab\0\0\0\0\0", 8));
  ASSERT_EQ(1, VTBSetText(2, "DOUBLE", "2.25"));
  double d;
  std::memcpy(&d, DataOf(2), 8);
  EXPECT_EQ(2.25, d);
  // The type name passed in decides the conversion, and LONG is refused.
  EXPECT_EQ(0, VTBSetText(2, "LONG", "1"));
  EXPECT_EQ(0, VTBSetText(9, "STRING", "1"));
}

TEST_F(ValTableTest, DummiesShareOnePlaceholder) {
  CaptureStdout();
  ASSERT_EQ(1, VTBInsertDummy(100));
  ASSERT_EQ(1, VTBInsertDummy(101));
  EXPECT_EQ(
      "inserted dummy into valtable name:DUMMY001 id:100\n"
      "inserted dummy into valtable name:DUMMY002 id:101\n",
      GetCapturedStdout());
  int32_t id = 0;
  ASSERT_EQ(1, VTBGetId("DUMMY002", &id));
  EXPECT_EQ(101, id);
  EXPECT_EQ(VTB_LONG, VTBGetType(100));
  EXPECT_EQ(4, VTBGetSize(100));
  // One shared address means that a write through either placeholder shows in both.
  EXPECT_EQ(DataOf(100), DataOf(101));
}

// One entry of each type, its dump line, list line, print line and XML.
struct Rendering {
  int32_t type;
  // Also the number of bytes copied from the sample, so bytes must hold at least this many.
  int32_t size;
  std::vector<unsigned char> bytes;
  const char* dumpTail;  // after "size:%-3d  "
  const char* list;      // after "name id  type  size  "
  // Null for BYTE, whose print line shows the storage address in place of a value.
  const char* print;     // after "Size:%d "
  const char* xml;       // the val elements
};

std::vector<unsigned char> Bytes(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

// The samples are copied into vectors, so nothing returned refers to the local arrays. Dump and
// XML show every element, while list and print show the first only: shorts 1, 2, -3 dump as 1:2:-3
// but list as 1.
std::vector<Rendering> Renderings() {
  const int16_t shorts[3] = {1, 2, -3};
  const int16_t minus1 = -1;
  const uint16_t ushorts[2] = {65535, 7};
  const int32_t longs[2] = {-2, 100000};
  // List and print show this as signed 32-bit: 4000000000 - 4294967296 = -294967296. Dump and XML
  // keep it unsigned.
  const uint32_t ulongs[1] = {4000000000u};
  const double doubles[2] = {2.5, -0.125};
  // 0x41 appears as the character A in the list but as hexadecimal in dump and XML.
  const unsigned char bytes[2] = {0x41, 0x0f};
  return {
      {VTB_SHORT, 2, Bytes(&minus1, 2), "-1", "-1", "Val:-1", "<val><![CDATA[-1]]></val>"},
      {VTB_SHORT, 6, Bytes(shorts, 6), "1:2:-3", "1", "Val:1",
       "<val><![CDATA[1]]></val><val><![CDATA[2]]></val><val><![CDATA[-3]]></val>"},
      {VTB_USHORT, 4, Bytes(ushorts, 4), "65535:7", "65535", "Val:65535",
       "<val><![CDATA[65535]]></val><val><![CDATA[7]]></val>"},
      {VTB_LONG, 8, Bytes(longs, 8), "-2:100000", "-2", "Val:-2",
       "<val><![CDATA[-2]]></val><val><![CDATA[100000]]></val>"},
      {VTB_ULONG, 4, Bytes(ulongs, 4), "4000000000", "-294967296", "Val:-294967296",
       "<val><![CDATA[4000000000]]></val>"},
      {VTB_DOUBLE, 16, Bytes(doubles, 16), "2.500000:-0.125000", "2.500000", "Val:2.500000",
       "<val><![CDATA[2.500000]]></val><val><![CDATA[-0.125000]]></val>"},
      {VTB_BYTE, 2, Bytes(bytes, 2), "0x41:0x0F", "A", nullptr,
       "<val><![CDATA[0x41]]></val><val><![CDATA[0x0F]]></val>"},
      {VTB_STRING, 6, Bytes("abc\0\0", 6), "abc", "abc", "Val:abc", "<val><![CDATA[abc]]></val>"},
  };
}

// Words are padded to six characters, the width of USHORT, so that the dump columns line up.
const char* DumpTypeWord(int32_t type) {
  switch (type) {
    case VTB_SHORT:
      return "SHORT ";
    case VTB_USHORT:
      return "USHORT";
    case VTB_LONG:
      return "LONG  ";
    case VTB_ULONG:
      return "ULONG ";
    case VTB_DOUBLE:
      return "DOUBLE";
    case VTB_BYTE:
      return "BYTE  ";
    default:
      return "STRING";
  }
}

TEST_F(ValTableTest, EveryTypeInEveryRendering) {
  for (const Rendering& r : Renderings()) {
    SCOPED_TRACE(std::string(VTBTypeName(r.type)) + " " + r.dumpTail);
    // Starting afresh for each sample keeps the entry at position 1 and lets id 42 find the
    // current sample, not an earlier one.
    VTBFree();
    VTBInit();
    ASSERT_EQ(1, VTBInsertNode(42, r.type, r.size, nullptr, "val"));
    void* data = DataOf(42);
    std::memcpy(data, r.bytes.data(), r.size);

    const std::string dump = Dump();
    // The address in the header is not known here, so only its prefix is checked and the exact
    // comparison starts behind it.
    EXPECT_EQ(0u, dump.find("ValTable at 0x"));
    EXPECT_EQ(Fmt(". 1 values.\n"
                  "=========================================================\n"
                  "\n  1: %p %-20s %s id:%-5d size:%-3d  %s",
                  data, "val", DumpTypeWord(r.type), 42, r.size, r.dumpTail),
              dump.substr(dump.find(". 1 values.")));

    CaptureStdout();
    VTBList();
    EXPECT_EQ(Fmt("val 42  %d  %d  %s\n", r.type, r.size, r.list), GetCapturedStdout());

    CaptureStdout();
    VTBPrintById(42);
    std::string print =
        r.print == nullptr
            ? Fmt("Name:val (%p) ID:42 Type:unknown Size:%d &Val:%p\n", data, r.size, data)
            : Fmt("Name:val (%p) ID:42 Type:%s Size:%d %s\n", data, VTBTypeName(r.type), r.size,
                  r.print);
    EXPECT_EQ(print, GetCapturedStdout());

    // ULONG entries carry the type LONG in the XML, though their value text stays unsigned.
    const char* xmlType = r.type == VTB_ULONG ? "LONG" : VTBTypeName(r.type);
    EXPECT_EQ(Fmt("   <values>\n      <value name=\"val\" id=\"42\" type=\"%s\" size=\"%d\">"
                  "%s</value>\n   </values>\n",
                  xmlType, r.size, r.xml),
              Xml(1));
  }
}

TEST_F(ValTableTest, UnknownTypeAndHeader) {
  // Code 9 has no element size, yet the entry is accepted with its explicit size of 4. Dump and
  // XML then give the number of the type and no value, and the list skips the entry.
  ASSERT_EQ(1, VTBInsertNode(5, 9, 4, nullptr, "odd"));
  void* data = DataOf(5);
  std::string dump = Dump();
  const std::string line = Fmt("\n  1: %p %-20s (typ:9) id:5     size:4  ", data, "odd");
  // Guards the subtraction below, which would wrap around if the dump were shorter than the
  // expected line.
  ASSERT_GE(dump.size(), line.size());
  EXPECT_EQ(line, dump.substr(dump.size() - line.size()));
  EXPECT_EQ("<values>\n   <value name=\"odd\" id=\"5\" type=\"9\" size=\"4\"/></values>\n", Xml(0));
  CaptureStdout();
  VTBList();
  EXPECT_EQ("", GetCapturedStdout());
}

TEST_F(ValTableTest, DumpBuffersAndEmptyTable) {
  // One byte less than VTB_DUMP_MIN; the buffer must be refused and left untouched.
  char small[99];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(0, VTBDump(small, sizeof small));
  EXPECT_EQ('x', small[0]);
  // An empty table is still a successful dump, since the helper expects 1, but yields no header.
  EXPECT_EQ("", Dump());
  EXPECT_EQ(0, VTBWriteXml(stdout, 0));
  EXPECT_EQ(0, VTBWriteXml(nullptr, 0));

  for (int i = 0; i < 50; ++i) VTBInsertNode(i, VTB_LONG, 4, nullptr, "v");
  std::string cut = Dump(100);
  // 100 bytes hold 99 characters and the terminator, and those 99 must match the start of the full
  // dump.
  EXPECT_EQ(99u, cut.size());
  // A large buffer holds every line.
  std::string full = Dump();
  EXPECT_EQ(0, full.compare(0, 99, cut));
  EXPECT_NE(std::string::npos, full.find(" 50: "));
}

TEST_F(ValTableTest, LongTextIsCutToTheLineBuffer) {
  ASSERT_EQ(1, VTBInsertNode(1, VTB_STRING, 9000, nullptr, "big"));
  // The last of the 9000 zero-filled bytes stays 0 and terminates the text.
  std::memset(DataOf(1), 'z', 8999);
  std::string dump = Dump(20000);
  size_t line = dump.find("\n  1:");
  ASSERT_NE(std::string::npos, line);
  // The buffer of 20000 has room to spare, so the cut comes from the line limit: 5119 characters,
  // counting the leading newline.
  EXPECT_EQ(5119u, dump.size() - line);
}

}  // namespace
