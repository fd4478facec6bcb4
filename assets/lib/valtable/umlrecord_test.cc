/*
 * Checks the conversion between values and separated text at two levels: hand-made UMLValue lists
 * first, then the fixed records by kind number. Expected texts are written out literally, so a
 * change of field order, number format or separator shows up at once. Round trips read the written
 * text into an empty record and compare it with the source by memcmp.
 */
#include "assets/lib/valtable/umlrecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/valtable.h"

namespace {

// Owns the allocated text and copies it before owned frees it; a null result becomes a marker
// string, since std::string cannot be built from null.
std::string Take(char* text) {
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return text != nullptr ? std::string(text) : std::string("<null>");
}

TEST(UMLValues, EveryListTypeBothWays) {
  int16_t s = -3;
  uint16_t us = 65535;
  int32_t l = -7;
  uint32_t ul = 4000000000u;
  double d = 0.5;
  char str[6] = "ab";
  double arr[3] = {1, 2.25, -3};
  int32_t i32 = -9;
  uint32_t u32 = 9;
  // The pair after UML_DOUBLE_ARRAY carries the element count 3 in its type slot, so the array
  // accounts for three fields of the text.
  const UMLValue list[] = {
      {VTB_SHORT, &s, 0},         {VTB_USHORT, &us, 0}, {VTB_LONG, &l, 0},
      {VTB_ULONG, &ul, 0},        {VTB_DOUBLE, &d, 0},  {VTB_STRING, str, sizeof str},
      {UML_DOUBLE_ARRAY, arr, 0}, {3, nullptr, 0},      {UML_INT32, &i32, 0},
      {UML_UINT32, &u32, 0},      {0, nullptr, 0}};
  EXPECT_EQ("-3,65535,-7,4000000000,0.500000,ab,1.000000,2.250000,-3.000000,-9,9,",
            Take(UMLValuesToText(list, ',')));
  // abcdefgh is longer than the six bytes of str: five characters and the NUL are stored, and
  // reading goes on with the next field.
  ASSERT_EQ(1, UMLTextToValues(list, ',', "1,2,3,4,5.5,abcdefgh,7,8,9,-10,11,"));
  EXPECT_EQ(1, s);
  EXPECT_EQ(2, us);
  EXPECT_EQ(3, l);
  EXPECT_EQ(4u, ul);
  EXPECT_EQ(5.5, d);
  EXPECT_STREQ("abcde", str);
  EXPECT_EQ(9, arr[2]);
  EXPECT_EQ(-10, i32);
  EXPECT_EQ(11u, u32);
  // A missing field fails; values before it were read.
  EXPECT_EQ(0, UMLTextToValues(list, ',', "21,22"));
  // 21 has its separator and is stored; 22 has none and counts as missing, so us keeps the 2 from
  // before.
  EXPECT_EQ(21, s);
  EXPECT_EQ(2, us);

  const UMLValue unknown[] = {{VTB_SHORT, &s, 0}, {42, &s, 0}, {0, nullptr, 0}};
  // Writing stops at the unknown type 42 and gives the text so far, while reading reports failure.
  EXPECT_EQ("21,", Take(UMLValuesToText(unknown, ',')));
  EXPECT_EQ(0, UMLTextToValues(unknown, ',', "31,32,"));
  // A double array without its count pair reads and writes nothing.
  const UMLValue bare[] = {{UML_DOUBLE_ARRAY, arr, 0}, {0, nullptr, 0}};
  EXPECT_EQ("", Take(UMLValuesToText(bare, ',')));
}

TEST(UMLRecords, Kind2ExampleAndRoundTrip) {
  UMLRecord2 r{};
  r.header[0] = 1;
  r.header[1] = 2;
  r.header[2] = 3;
  r.word = 4;
  r.value = 0.5;
  EXPECT_EQ("1|2|3|4|0.500000|", Take(UMLRecordToText(&r, 2)));
  UMLRecord2 back{};
  ASSERT_EQ(1, UMLTextToRecord(&back, "1|2|3|4|0.500000|", 2));
  EXPECT_EQ(0, std::memcmp(&r, &back, sizeof r));
}

TEST(UMLRecords, Kind4RepeatsTheLastDoubleOfEachArray) {
  UMLRecord4 r{};
  for (int i = 0; i < 4; ++i) {
    r.values1[i] = i + 1;
    r.values2[i] = (i + 1) * 10;
    r.words[i] = static_cast<uint16_t>(100 + i);
  }
  r.last = -1;
  const std::string text = Take(UMLRecordToText(&r, 4));
  EXPECT_EQ(
      "0|0|0|1.000000|2.000000|3.000000|4.000000|4.000000|"
      "10.000000|20.000000|30.000000|40.000000|40.000000|100|101|102|103|-1|",
      text);
  UMLRecord4 back{};
  // The repeated field lands in the same array element, so 4.000000 is stored twice into
  // values1[3] and the trip stays exact.
  ASSERT_EQ(1, UMLTextToRecord(&back, text.c_str(), 4));
  EXPECT_EQ(0, std::memcmp(&r, &back, sizeof r));
}

// Kind 3 interleaves words, texts and doubles: the text follows the offsets.
TEST(UMLRecords, Kind3FieldsInOffsetOrder) {
  UMLRecord3 r{};
  r.header[0] = 203;
  r.word = 1;
  std::strcpy(r.text1, "t1");
  std::strcpy(r.text2, "t2");
  for (int i = 0; i < 4; ++i) {
    r.words1[i] = static_cast<uint16_t>(10 + i);
    r.words2[i] = static_cast<uint16_t>(20 + i);
    // Multiples of 0.25 are exact in binary and in six decimals, so the text loses nothing and the
    // memcmp below can hold.
    r.values[i] = 0.25 * (i + 1);
  }
  std::strcpy(r.text3, "t3");
  std::strcpy(r.text4, "t4");
  const std::string text = Take(UMLRecordToText(&r, 3));
  EXPECT_EQ("203|0|0|1|t1|t2|10|11|12|13|t3|t4|20|21|22|23|0.250000|0.500000|0.750000|1.000000|",
            text);
  UMLRecord3 back{};
  ASSERT_EQ(1, UMLTextToRecord(&back, text.c_str(), 3));
  EXPECT_EQ(0, std::memcmp(&r, &back, sizeof r));
}

TEST(UMLRecords, TextFieldsAreCutToTheirSize) {
  UMLRecord6 r{};
  const std::string longText(100, 'w');
  const std::string in = "1|2|3|" + longText + "|5|6|";
  ASSERT_EQ(1, UMLTextToRecord(&r, in.c_str(), 6));
  // text has 34 bytes, so 33 characters remain; the rest of the long field is skipped, and 5 and 6
  // still reach their own fields.
  EXPECT_EQ(std::string(33, 'w'), r.text);
  EXPECT_EQ(5u, r.value1);
  EXPECT_EQ(6u, r.value2);
  EXPECT_EQ("1|2|3|" + std::string(33, 'w') + "|5|6|", Take(UMLRecordToText(&r, 6)));
}

TEST(UMLRecords, KindsAndFailures) {
  struct Case {
    int32_t kind;
    int32_t size;
    int fields;
  };
  const Case cases[] = {{1, 6, 3},  {2, 16, 5},  {3, 232, 20}, {4, 88, 18}, {5, 20, 7},
                        {6, 48, 6}, {7, 208, 4}, {10, 134, 4}, {11, 294, 6}};
  alignas(8) unsigned char record[300] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.size, UMLRecordSize(c.kind));
    std::string text = Take(UMLRecordToText(record, c.kind));
    // Each field ends with a separator even when its text is empty, so a zeroed record shows the
    // field count; kind 4 gives 3 + 5 + 5 + 4 + 1 = 18.
    int separators = 0;
    for (char ch : text) separators += ch == '|';
    EXPECT_EQ(c.fields, separators);
  }
  for (int32_t kind : {0, 8, 9, 12, -1}) {
    EXPECT_EQ(nullptr, UMLRecordToText(record, kind));
    EXPECT_EQ(0, UMLTextToRecord(record, "1|2|3|", kind));
  }
}

// A short text fills the fields it holds; the others keep the record's
// values, not those of the record converted before.
TEST(UMLRecords, ShortTextsFillWhatTheyHold) {
  // Leaves nines in the static image of kind 5, so a conversion that started from the old image
  // would show 9 or 99 in the cases below.
  UMLRecord5 other{};
  ASSERT_EQ(1, UMLTextToRecord(&other, "9|9|9|9|9|9|99|", 5));
  UMLRecord5 r{};
  r.value = 77;
  r.words[1] = 5;
  struct Case {
    const char* text;
    int16_t h0;
    int32_t value;
    uint16_t w0, w1, w2;
  };
  const Case cases[] = {
      {"1|2|3|4|", 1, 4, 0, 5, 0},
      {"1|2|3|4|8", 1, 4, 0, 5, 0},    // the last value lacks its separator
      {"1|2|3|x|||", 1, 77, 0, 5, 0},  // a non-number leaves its field
      {"", 0, 77, 0, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UMLRecord5 got = r;
    EXPECT_EQ(1, UMLTextToRecord(&got, c.text, 5));
    EXPECT_EQ(c.h0, got.header[0]);
    EXPECT_EQ(c.value, got.value);
    EXPECT_EQ(c.w0, got.words[0]);
    EXPECT_EQ(c.w1, got.words[1]);
    EXPECT_EQ(c.w2, got.words[2]);
  }
}

}  // namespace
