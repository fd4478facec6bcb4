// Fixed protocol records of the management protocol (kinds 1 to 7, 10 and
// 11) and their value texts with the separator '|'. Every record starts
// with three SHORT header words; the layouts are binary with natural
// alignment and keep their sizes on every machine.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_UMLRECORD_H_
#define QUORVI_ASSETS_LIB_VALTABLE_UMLRECORD_H_

#include <cstdint>

struct UMLRecord1 {
  int16_t header[3];
};

struct UMLRecord2 {
  int16_t header[3];
  uint16_t word;
  double value;
};

struct UMLRecord3 {
  int16_t header[3];
  uint16_t word;
  char text1[32];
  char text2[32];
  uint16_t words1[4];
  char text3[32];
  char text4[80];
  uint16_t words2[4];
  double values[4];
};

struct UMLRecord4 {
  int16_t header[3];
  double values1[4];
  double values2[4];
  uint16_t words[4];
  int16_t last;
};

struct UMLRecord5 {
  int16_t header[3];
  int32_t value;
  uint16_t words[3];
};

struct UMLRecord6 {
  int16_t header[3];
  char text[34];
  uint32_t value1;
  uint32_t value2;
};

struct UMLRecord7 {
  int16_t header[3];
  char text[202];
};

struct UMLRecord10 {
  int16_t header[3];
  char text[128];
};

struct UMLRecord11 {
  int16_t header[3];
  char text1[80];
  char text2[80];
  char text3[128];
};

// Size of the record of a kind, 0 for kinds without a record.
int32_t UMLRecordSize(int32_t kind);
// The record as text; a new text (free() it), or null for kinds 8, 9, 0 and
// above 11.
char* UMLRecordToText(const void* pRecord, int32_t kind);
// Reads the text into the record, value by value up to the first missing
// field; fields the text leaves out keep their values. 1 for kinds 1 to 7,
// 10 and 11, 0 for others (the record is then untouched).
int UMLTextToRecord(void* pRecord, const char* pszText, int32_t kind);

#endif  // QUORVI_ASSETS_LIB_VALTABLE_UMLRECORD_H_
