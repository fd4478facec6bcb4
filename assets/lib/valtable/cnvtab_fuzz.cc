// Fuzz target: conversion-table and value-list texts from outside. The
// input is read into a table of one entry of every type (and a value list of
// every type) with each separator in turn, and written out again; strings
// never overrun their buffers, whose last byte is a guard.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/lib/valtable/cnvtab.h"
#include "assets/lib/valtable/cnvtext.h"
#include "assets/lib/valtable/valtable.h"
#include "testing/fuzz_check.h"

namespace {

struct Storage {
  int16_t s[2];
  uint16_t us[2];
  int32_t l[2];
  uint32_t ul[2];
  double d[3];
  uint8_t b[3];
  char text[17];  // 16 for the entry and a guard byte
  int32_t i32;
  uint32_t u32;
};

void FreeText(char* text) {
  if (text != nullptr) std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (char separator : {'|', ';', ' '}) {
    Storage st;
    std::memset(&st, 0, sizeof st);
    st.text[16] = 'G';
    const UMLCnvEntry entries[] = {
        {VTB_SHORT, st.s, 2},      {VTB_USHORT, st.us, 2}, {VTB_LONG, st.l, 2},
        {VTB_ULONG, st.ul, 2},     {VTB_DOUBLE, st.d, 3},  {VTB_BYTE, st.b, 3},
        {VTB_STRING, st.text, 16},
    };
    const int32_t count = static_cast<int32_t>(sizeof entries / sizeof entries[0]);
    (void)UMLTextToCnvTab(entries, count, text.c_str(), separator);
    QUORVI_FUZZ_CHECK(st.text[16] == 'G' && std::memchr(st.text, '\0', 16) != nullptr,
                      "a string entry stays within its buffer");
    char* out = UMLCnvTabToText(entries, count, separator);
    QUORVI_FUZZ_CHECK(out != nullptr, "a table gives its text");
    (void)UMLTextToCnvTab(entries, count, out, separator);
    FreeText(out);

    std::memset(&st, 0, sizeof st);
    st.text[16] = 'G';
    // {2, nullptr, 0} is the count of the double array before it.
    const UMLValue values[] = {
        {VTB_SHORT, st.s, 0},     {VTB_USHORT, st.us, 0},    {VTB_LONG, st.l, 0},
        {VTB_ULONG, st.ul, 0},    {VTB_DOUBLE, st.d, 0},     {UML_DOUBLE_ARRAY, st.d + 1, 0},
        {2, nullptr, 0},          {VTB_STRING, st.text, 16}, {UML_INT32, &st.i32, 0},
        {UML_UINT32, &st.u32, 0}, {0, nullptr, 0},
    };
    (void)UMLTextToValues(values, separator, text.c_str());
    QUORVI_FUZZ_CHECK(st.text[16] == 'G' && std::memchr(st.text, '\0', 16) != nullptr,
                      "a string value stays within its buffer");
    out = UMLValuesToText(values, separator);
    QUORVI_FUZZ_CHECK(out != nullptr, "a value list gives its text");
    FreeText(out);
  }
  return 0;
}
