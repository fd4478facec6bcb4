/*
 * Checks how the info and value tables are registered, built, written as text and read back,
 * against a small definition profile written to a temporary directory. A test puts entries into
 * the value table, by UMLRegisterDefinitions or VTBInsertNode, and then builds a conversion table
 * whose entries point at that storage, so the values must exist before the build. Text is compared
 * after storage changes, and storage after text is read. The fixture gives every test a fresh
 * value table and frees the process-wide tables.
 */
#include "assets/lib/valtable/cnvdefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/lib/tesskit/xdebug.h"
#include "assets/lib/valtable/defprofile_testutil.h"
#include "assets/lib/valtable/valtable.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Takes ownership of a text that must be released with free(). Null becomes "<null>", so a missing
// text shows up as a failed comparison instead of a crash.
std::string Take(char* text) {
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return text != nullptr ? std::string(text) : std::string("<null>");
}

// Global because the debug hook is a plain function without a context argument; SetUp empties it.
std::vector<std::string> g_reports;

int RecordReport(int, int, char* text, int) {
  g_reports.emplace_back(text);
  return 0;
}

// Definitions of the 18 fixed info ids (LONG, one element, named F<id>).
std::string FixedDefinitions() {
  std::string out;
  // Id 0x2032, for example, gives the line "8242|F8242|x|LONG|1".
  for (int32_t id : UMLFixedInfoIds)
    out += std::to_string(id) + "|F" + std::to_string(id) + "|x|LONG|1\n";
  return out;
}

// Ids 103 and 104 serve special cases: no test puts 103 into the value table, so its name is found
// through the profile alone, and 104 has a type name that is not known.
const char kVariables[] =
    "100|Volt|x|DOUBLE|1\n"
    "101|Pair|x|SHORT|2\n"
    "102|Name|x|STRING|8\n"
    "103|OnlyDefined|x|USHORT|3\n"
    "104|Odd|x|NOTYPE|1\n";

class CnvDefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VTBInit();
    g_reports.clear();
  }
  // The process-wide tables must go as well: a table that still has entries is not built again, so
  // the next test would get pointers into storage of this one. They are freed before the value
  // table they point into.
  void TearDown() override {
    UMLFreeTable(UML_INFO_TABLE);
    UMLFreeTable(UML_VALUE_TABLE);
    VTBFree();
  }
  // Writes ups.def and returns its path. Both lists hold one id per line, value ids with a text
  // after '|'. The definitions are the same whatever is listed, so a listed id such as 555 or 777
  // can lack one.
  std::string Profile(const std::string& infoIds, const std::string& valueIds) {
    return valtable_testing::WriteDefProfile(
        dir_, "ups.def",
        valtable_testing::ModelProfile(infoIds, valueIds, FixedDefinitions() + kVariables));
  }
  // Address of a value's storage, to compare with an entry's data pointer or to read the value
  // directly.
  void* Data(int32_t id) {
    void* p = nullptr;
    VTBGetData(id, &p);
    return p;
  }
  quorvi::testing::TempDir dir_;
};

TEST_F(CnvDefsTest, RegistersDefinedValues) {
  const std::string path = Profile("100\n", "101|a\n102|b\n");
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(1, UMLRegisterDefinitions("TESTUPS", UML_VALUE_TABLE, path.c_str()));
  EXPECT_EQ(2, VTBGetCount());
  // Two SHORT elements of 2 bytes; for the STRING below, the count 8 is already the size in bytes.
  EXPECT_EQ(4, VTBGetSize(101));
  EXPECT_EQ(VTB_STRING, VTBGetType(102));
  EXPECT_EQ(8, VTBGetSize(102));

  ASSERT_EQ(1, UMLRegisterDefinitions("TESTUPS", UML_INFO_TABLE, path.c_str()));
  // The two values from before, the 18 fixed ids and the listed id 100 make 21.
  EXPECT_EQ(2 + UML_FIXED_INFO_IDS + 1, VTBGetCount());
  EXPECT_EQ(VTB_DOUBLE, VTBGetType(100));
  EXPECT_EQ(VTB_LONG, VTBGetType(0x2113));

  EXPECT_EQ(0, UMLRegisterDefinitions("TESTUPS", 7, path.c_str()));
  EXPECT_EQ(1, UMLRegisterDefinitions("TESTUPS", UML_VALUE_TABLE, dir_.File("none").c_str()));
}

TEST_F(CnvDefsTest, RegistrationStopsAtAnUnusableDefinition) {
  const std::string path = Profile("", "101|a\n104|b\n102|c\n");
  // 101 is inserted, 104 stops the run because of its type, and 102 is never reached, which leaves
  // one entry.
  EXPECT_EQ(0, UMLRegisterDefinitions("TESTUPS", UML_VALUE_TABLE, path.c_str()));
  EXPECT_EQ(1, VTBGetCount());
  const std::string undefined = valtable_testing::WriteDefProfile(
      dir_, "u.def", valtable_testing::ModelProfile("", "555|a\n", kVariables));
  EXPECT_EQ(0, UMLRegisterDefinitions("TESTUPS", UML_VALUE_TABLE, undefined.c_str()));
}

// Follows one info table from registration through text output and input to a repeated build.
TEST_F(CnvDefsTest, InfoTable) {
  const std::string path = Profile("100\n101\n", "");
  ASSERT_EQ(1, UMLRegisterDefinitions("TESTUPS", UML_INFO_TABLE, path.c_str()));
  const int32_t one = 1;
  VTBSetData(0x2032, &one);
  ASSERT_EQ(1, UMLBuildTableEx(UML_INFO_TABLE, "TESTUPS", path.c_str()));
  UMLCnvTab* tab = UMLGetTable(UML_INFO_TABLE);
  // The 22 are three header words, the version word and 18 fixed ids; the two listed ids make 24.
  ASSERT_EQ(UML_INFO_EXTRA + 2, tab->count);
  EXPECT_EQ(203, tab->header[0]);
  EXPECT_STREQ("TESTUPS", tab->section);
  EXPECT_EQ(std::string(path), tab->path);

  const double volt = 2.5;
  VTBSetData(100, &volt);
  std::string expected = "203|0|0|64|1|";
  // Starts at 1 because the first fixed id, 0x2032, was set to 1 and is already in the text; 17
  // zeros follow.
  for (int i = 1; i < UML_FIXED_INFO_IDS; ++i) expected += "0|";
  expected += "2.50|0:0|";
  // The command argument 0 has no effect here, as kind 8 answers with 203.
  EXPECT_EQ(expected, Take(UMLTableToTextAs(UML_INFO_TABLE, 0)));
  EXPECT_EQ(1, tab->header[0]);  // reset after the text
  // Dropping the three characters "203" and putting "1" in front gives the same line with the
  // reset header.
  EXPECT_EQ("1" + expected.substr(3), Take(UMLTableToText(UML_INFO_TABLE)));

  // Reading the text back writes the storage.
  std::string in = "1|0|0|64|7|";
  for (int i = 1; i < UML_FIXED_INFO_IDS; ++i) in += "0|";
  in += "9.25|3:4|";
  ASSERT_EQ(1, UMLTextToTable(UML_INFO_TABLE, in.c_str()));
  double got = 0;
  VTBCopyData(100, &got);
  // 9.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(9.25, got);
  EXPECT_EQ(7, *static_cast<int32_t*>(Data(0x2032)));

  // Built once: a second build keeps the entries.
  UMLCnvEntry* entries = tab->entries;
  // The other section name is not looked at, since the table already has entries.
  ASSERT_EQ(1, UMLBuildTable(UML_INFO_TABLE, "OTHER", path.c_str()));
  EXPECT_EQ(entries, tab->entries);
  EXPECT_EQ(1, tab->header[0]);
}

TEST_F(CnvDefsTest, InfoTableFailures) {
  const std::string path = Profile("100\n555\n", "");
  // A fixed id missing from the value table.
  EXPECT_EQ(0, UMLBuildTable(UML_INFO_TABLE, "TESTUPS", path.c_str()));
  EXPECT_EQ(nullptr, UMLGetTable(UML_INFO_TABLE)->entries);

  // A listed id missing from the value table is reported.
  ASSERT_EQ(1, UMLRegisterDefinitions("TESTUPS", UML_INFO_TABLE, dir_.File("none").c_str()));
  // No section is given and value 4104 does not exist, so no list applies and the fixed ids alone
  // are registered. With "TESTUPS" the undefined id 555 would make this return 0.
  ASSERT_EQ(1, UMLRegisterDefinitions(nullptr, UML_INFO_TABLE, path.c_str()));
  ASSERT_EQ(1, VTBInsertNode(100, VTB_DOUBLE, 8, nullptr, "Volt"));
  // Hook and level flags are process-wide, so the old ones are kept and put back below.
  XDbgHook old = XDbgSetHook(RecordReport);
  const int oldBits = XDbgSetLevelFlags(0, 0x01);
  EXPECT_EQ(0, UMLBuildTable(UML_INFO_TABLE, "TESTUPS", path.c_str()));
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ("ERROR PWRLIB:UMLBuildInfoTabEx: VTBGetEntry() for VARID <555> FAILED\n", g_reports[0]);

  // An entry of unknown type.
  ASSERT_EQ(1, VTBInsertNode(555, 11, 4, nullptr, "Weird"));
  EXPECT_EQ(0, UMLBuildTable(UML_INFO_TABLE, "TESTUPS", path.c_str()));
  ASSERT_EQ(2u, g_reports.size());
  EXPECT_EQ("ERROR: PWRLIB:UMLBuildInfoTabEx: UMLGetTypeSize(11) FAILED\n", g_reports[1]);
  XDbgSetLevelFlags(0, oldBits);
  XDbgSetHook(old);

  // Without a profile the list is left out.
  EXPECT_EQ(1, UMLBuildTable(UML_INFO_TABLE, "TESTUPS", dir_.File("none").c_str()));
  EXPECT_EQ(UML_INFO_EXTRA, UMLGetTable(UML_INFO_TABLE)->count);
}

TEST_F(CnvDefsTest, ValueTableWithDummyAndDefaultSection) {
  const std::string path = Profile("", "101|a\n777|b\n");
  ASSERT_EQ(1, VTBInsertNode(UML_MODEL_ID, VTB_STRING, 16, nullptr, "Model"));
  // With a null section below, this text selects the model.
  VTBSetText(UML_MODEL_ID, "STRING", "TESTUPS");
  ASSERT_EQ(1, VTBInsertNode(101, VTB_SHORT, 4, nullptr, "Pair"));
  const int16_t pair[2] = {-1, 5};
  VTBSetData(101, pair);
  // The notice about the placeholder goes to standard output, not to the debug report.
  CaptureStdout();
  ASSERT_EQ(1, UMLBuildTable(UML_VALUE_TABLE, nullptr, path.c_str()));
  EXPECT_EQ("inserted dummy into valtable name:DUMMY001 id:777\n", GetCapturedStdout());
  UMLCnvTab* tab = UMLGetTable(UML_VALUE_TABLE);
  EXPECT_STREQ("TESTUPS", tab->section);
  // Three header entries, the pair and the placeholder for 777.
  ASSERT_EQ(5, tab->count);
  EXPECT_EQ("202|0|0|-1:5|0|", Take(UMLTableToTextAs(UML_VALUE_TABLE, 0)));
  // A nonzero command replaces the default 202 as first word.
  EXPECT_EQ("205|0|0|-1:5|0|", Take(UMLTableToTextAs(UML_VALUE_TABLE, 205)));
  EXPECT_EQ("1|0|0|-1:5|0|", Take(UMLTableToText(UML_VALUE_TABLE)));
  // Five entries need five separators, but the text has four. The pair is already 3:4 in storage
  // when the call fails.
  EXPECT_EQ(0, UMLTextToTable(UML_VALUE_TABLE, "1|0|0|3:4|"));  // last value missing

  UMLFreeTable(UML_VALUE_TABLE);
  EXPECT_EQ(nullptr, UMLTableToText(UML_VALUE_TABLE));
  EXPECT_EQ(nullptr, UMLTableToText(3));
  EXPECT_EQ(nullptr, UMLGetTable(3));
  EXPECT_EQ(0, UMLBuildTable(3, "TESTUPS", path.c_str()));
}

TEST_F(CnvDefsTest, TableFromNames) {
  const std::string path = Profile("", "");
  ASSERT_EQ(1, VTBInsertNode(100, VTB_DOUBLE, 16, nullptr, "Volt"));
  UMLCnvTab tab{};
  ASSERT_EQ(1, UMLBuildCnvTabFromStrEx(&tab, "Volt|OnlyDefined", path.c_str()));
  ASSERT_EQ(2, tab.count);
  // 16 bytes hold two doubles, so the entry refers to the value's own storage with count 2.
  EXPECT_EQ(Data(100), tab.entries[0].data);
  EXPECT_EQ(2, tab.entries[0].count);
  EXPECT_EQ(VTB_USHORT, tab.entries[1].type);
  EXPECT_EQ(nullptr, tab.entries[1].data);
  EXPECT_EQ(3, tab.entries[1].count);
  UMLFreeCnvTab(&tab);
  EXPECT_EQ(0, UMLBuildCnvTabFromStrEx(&tab, "Volt|Nowhere", path.c_str()));
  EXPECT_EQ(nullptr, tab.entries);
  // A definition of unknown type still gives its entry, without type.
  ASSERT_EQ(1, UMLBuildCnvTabFromStrEx(&tab, "Volt|Odd", path.c_str()));
  EXPECT_EQ(0, tab.entries[1].type);
  EXPECT_EQ(1, tab.entries[1].count);
  // The entry of type 0 adds nothing but its separator, hence the two '|' at the end.
  EXPECT_EQ("0.00:0.00||", Take(UMLCnvTabToText(tab.entries, tab.count, '|')));
  // The field "x" is consumed but stored nowhere, as its entry has no storage, and the read still
  // succeeds.
  EXPECT_EQ(1, UMLTextToCnvTab(tab.entries, tab.count, "1:2|x|", '|'));
  UMLFreeCnvTab(&tab);
}

// Ids need not be unique: a name gives the entry of that name, not the first
// entry that shares its id.
TEST_F(CnvDefsTest, TableFromNamesTakesTheNamedEntry) {
  const std::string path = Profile("", "");
  ASSERT_EQ(1, VTBInsertNode(300, VTB_LONG, 4, nullptr, "First"));
  ASSERT_EQ(1, VTBInsertNode(300, VTB_SHORT, 6, nullptr, "Second"));
  UMLCnvTab tab{};
  ASSERT_EQ(1, UMLBuildCnvTabFromStrEx(&tab, "Second|First", path.c_str()));
  ASSERT_EQ(2, tab.count);
  int32_t id = 0, type = 0, size = 0;
  void* data = nullptr;
  // Data(300) would give the storage of "First", so the address for "Second" has to be fetched by
  // name.
  ASSERT_EQ(1, VTBGetEntryByName("Second", &id, &type, &size, &data));
  EXPECT_EQ(VTB_SHORT, tab.entries[0].type);
  EXPECT_EQ(data, tab.entries[0].data);
  EXPECT_EQ(3, tab.entries[0].count);
  EXPECT_EQ(VTB_LONG, tab.entries[1].type);
  EXPECT_EQ(Data(300), tab.entries[1].data);
  UMLFreeCnvTab(&tab);
}

TEST_F(CnvDefsTest, NamesAndDefinitionLines) {
  const std::string path = Profile("", "101|a\n102|b\n555|c\n");
  UMLNameSlot* names = UMLDefinitionNames("TESTUPS", path.c_str());
  ASSERT_NE(nullptr, names);
  EXPECT_STREQ("Pair", names[0]);
  EXPECT_STREQ("Name", names[1]);
  // 555 has no definition and gives no name, so the empty slot comes right after the two names.
  EXPECT_STREQ("", names[2]);
  std::free(names);
  EXPECT_EQ(nullptr, UMLDefinitionNames("TESTUPS", dir_.File("none").c_str()));

  char line[8192];
  // Lower case still finds "Volt"; the next call uses the decimal id instead.
  ASSERT_EQ(1, UMLReadDefinition("volt", line, path.c_str()));
  EXPECT_STREQ("100|Volt|x|DOUBLE|1", line);
  ASSERT_EQ(1, UMLReadDefinition("102", line, path.c_str()));
  EXPECT_STREQ("102|Name|x|STRING|8", line);
  EXPECT_EQ(0, UMLReadDefinition("Nothing", line, path.c_str()));
  EXPECT_STREQ("", line);
  char small[6];
  // Six bytes leave room for five characters and the terminator.
  ASSERT_EQ(1, UMLReadDefinitionBounded("Volt", small, sizeof small, path.c_str()));
  EXPECT_STREQ("100|V", small);
}

}  // namespace
