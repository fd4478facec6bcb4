/*
 * Converts fixed binary records to separated text and back through one static image per record
 * kind. A kind number selects a row of kKinds, which ties the image to its size and to a value
 * list whose entries point into that image. Writing copies the record into the image and formats
 * the list; reading copies the record in, lets the text overwrite the image and copies the result
 * out. Because calls share the images, conversions of the same kind must not overlap.
 */
#include "assets/lib/valtable/umlrecord.h"

#include <cstddef>
#include <cstring>

#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/valtable.h"

#define UML_CHECK(rec, field, off) \
  static_assert(offsetof(rec, field) == (off), #rec "." #field " offset")

static_assert(sizeof(UMLRecord1) == 6, "kind 1 size");
static_assert(sizeof(UMLRecord2) == 16, "kind 2 size");
UML_CHECK(UMLRecord2, word, 6);
UML_CHECK(UMLRecord2, value, 8);
static_assert(sizeof(UMLRecord3) == 232, "kind 3 size");
UML_CHECK(UMLRecord3, word, 6);
UML_CHECK(UMLRecord3, text1, 8);
UML_CHECK(UMLRecord3, text2, 40);
UML_CHECK(UMLRecord3, words1, 72);
UML_CHECK(UMLRecord3, text3, 80);
UML_CHECK(UMLRecord3, text4, 112);
UML_CHECK(UMLRecord3, words2, 192);
UML_CHECK(UMLRecord3, values, 200);
// The header ends at 6 and the doubles start at 8, which leaves two bytes of padding; last ends at
// 82 and the alignment of 8 rounds the size up to 88.
static_assert(sizeof(UMLRecord4) == 88, "kind 4 size");
UML_CHECK(UMLRecord4, values1, 8);
UML_CHECK(UMLRecord4, values2, 40);
UML_CHECK(UMLRecord4, words, 72);
UML_CHECK(UMLRecord4, last, 80);
static_assert(sizeof(UMLRecord5) == 20, "kind 5 size");
UML_CHECK(UMLRecord5, value, 8);
UML_CHECK(UMLRecord5, words, 12);
static_assert(sizeof(UMLRecord6) == 48, "kind 6 size");
UML_CHECK(UMLRecord6, text, 6);
UML_CHECK(UMLRecord6, value1, 40);
UML_CHECK(UMLRecord6, value2, 44);
static_assert(sizeof(UMLRecord7) == 208, "kind 7 size");
UML_CHECK(UMLRecord7, text, 6);
static_assert(sizeof(UMLRecord10) == 134, "kind 10 size");
UML_CHECK(UMLRecord10, text, 6);
static_assert(sizeof(UMLRecord11) == 294, "kind 11 size");
UML_CHECK(UMLRecord11, text1, 6);
UML_CHECK(UMLRecord11, text2, 86);
UML_CHECK(UMLRecord11, text3, 166);

namespace {

// The static images the texts are converted through, one per kind.
UMLRecord1 g_r1;
UMLRecord2 g_r2;
UMLRecord3 g_r3;
UMLRecord4 g_r4;
UMLRecord5 g_r5;
UMLRecord6 g_r6;
UMLRecord7 g_r7;
UMLRecord10 g_r10;
UMLRecord11 g_r11;

// Makes three list entries, so it belongs inside the braces of a list.
#define UML_HEADER(r) \
  {VTB_SHORT, &r.header[0], 0}, {VTB_SHORT, &r.header[1], 0}, { VTB_SHORT, &r.header[2], 0 }
// The size comes from sizeof, so the argument must be a char array, not a pointer. It limits what
// reading stores: the 34 bytes of kind 6 take 33 characters and the NUL.
#define UML_TEXT(field) \
  { VTB_STRING, field, sizeof(field) }
#define UML_END \
  { 0, nullptr, 0 }

// Entry order is field order in the text for both directions, so moving an entry in one of these
// lists changes the format.
const UMLValue kList1[] = {UML_HEADER(g_r1), UML_END};
const UMLValue kList2[] = {
    UML_HEADER(g_r2), {VTB_USHORT, &g_r2.word, 0}, {VTB_DOUBLE, &g_r2.value, 0}, UML_END};
const UMLValue kList3[] = {UML_HEADER(g_r3),
                           {VTB_USHORT, &g_r3.word, 0},
                           UML_TEXT(g_r3.text1),
                           UML_TEXT(g_r3.text2),
                           {VTB_USHORT, &g_r3.words1[0], 0},
                           {VTB_USHORT, &g_r3.words1[1], 0},
                           {VTB_USHORT, &g_r3.words1[2], 0},
                           {VTB_USHORT, &g_r3.words1[3], 0},
                           UML_TEXT(g_r3.text3),
                           UML_TEXT(g_r3.text4),
                           {VTB_USHORT, &g_r3.words2[0], 0},
                           {VTB_USHORT, &g_r3.words2[1], 0},
                           {VTB_USHORT, &g_r3.words2[2], 0},
                           {VTB_USHORT, &g_r3.words2[3], 0},
                           {VTB_DOUBLE, &g_r3.values[0], 0},
                           {VTB_DOUBLE, &g_r3.values[1], 0},
                           {VTB_DOUBLE, &g_r3.values[2], 0},
                           {VTB_DOUBLE, &g_r3.values[3], 0},
                           UML_END};
// The last double of each array is written once more after the array.
const UMLValue kList4[] = {UML_HEADER(g_r4),
                           {UML_DOUBLE_ARRAY, g_r4.values1, 0},
                           {4, nullptr, 0},
                           {VTB_DOUBLE, &g_r4.values1[3], 0},
                           {UML_DOUBLE_ARRAY, g_r4.values2, 0},
                           {4, nullptr, 0},
                           {VTB_DOUBLE, &g_r4.values2[3], 0},
                           {VTB_USHORT, &g_r4.words[0], 0},
                           {VTB_USHORT, &g_r4.words[1], 0},
                           {VTB_USHORT, &g_r4.words[2], 0},
                           {VTB_USHORT, &g_r4.words[3], 0},
                           {VTB_SHORT, &g_r4.last, 0},
                           UML_END};
// The fields end at offset 18 while the record has 20 bytes; the last two bytes are in no list
// entry and just travel with the memcpy calls.
const UMLValue kList5[] = {UML_HEADER(g_r5),
                           {VTB_LONG, &g_r5.value, 0},
                           {VTB_USHORT, &g_r5.words[0], 0},
                           {VTB_USHORT, &g_r5.words[1], 0},
                           {VTB_USHORT, &g_r5.words[2], 0},
                           UML_END};
const UMLValue kList6[] = {UML_HEADER(g_r6),
                           UML_TEXT(g_r6.text),
                           {VTB_ULONG, &g_r6.value1, 0},
                           {VTB_ULONG, &g_r6.value2, 0},
                           UML_END};
const UMLValue kList7[] = {UML_HEADER(g_r7), UML_TEXT(g_r7.text), UML_END};
const UMLValue kList10[] = {UML_HEADER(g_r10), UML_TEXT(g_r10.text), UML_END};
const UMLValue kList11[] = {UML_HEADER(g_r11), UML_TEXT(g_r11.text1), UML_TEXT(g_r11.text2),
                            UML_TEXT(g_r11.text3), UML_END};

struct Kind {
  int32_t kind;
  void* image;
  size_t size;
  const UMLValue* list;
};

// A new kind needs an image, a list and a row here. FindKind compares the numbers instead of
// indexing, so gaps such as 8 and 9 do no harm.
const Kind kKinds[] = {
    {1, &g_r1, sizeof g_r1, kList1},     {2, &g_r2, sizeof g_r2, kList2},
    {3, &g_r3, sizeof g_r3, kList3},     {4, &g_r4, sizeof g_r4, kList4},
    {5, &g_r5, sizeof g_r5, kList5},     {6, &g_r6, sizeof g_r6, kList6},
    {7, &g_r7, sizeof g_r7, kList7},     {10, &g_r10, sizeof g_r10, kList10},
    {11, &g_r11, sizeof g_r11, kList11},
};

const Kind* FindKind(int32_t kind) {
  for (const Kind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace

int32_t UMLRecordSize(int32_t kind) {
  const Kind* k = FindKind(kind);
  return k != nullptr ? static_cast<int32_t>(k->size) : 0;
}

char* UMLRecordToText(const void* pRecord, int32_t kind) {
  const Kind* k = FindKind(kind);
  if (k == nullptr || pRecord == nullptr) return nullptr;
  // The list's pointers are fixed to the image, so the caller's record has to be copied there
  // before formatting.
  std::memcpy(k->image, pRecord, k->size);
  return UMLValuesToText(k->list, '|');
}

int UMLTextToRecord(void* pRecord, const char* pszText, int32_t kind) {
  const Kind* k = FindKind(kind);
  if (k == nullptr || pRecord == nullptr || pszText == nullptr) return 0;
  // The image starts as the record, so fields the text leaves out keep the
  // record's values rather than those of an earlier conversion.
  std::memcpy(k->image, pRecord, k->size);
  // The result is not used: a text that ends early still counts as converted, and the fields read
  // before the gap are copied out.
  UMLTextToValues(k->list, '|', pszText);
  std::memcpy(pRecord, k->image, k->size);
  return 1;
}
