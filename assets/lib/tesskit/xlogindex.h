// A day-by-day index over a log file whose lines (after one header line)
// start with the log stamp fields "MM/DD/YYYY,hh:mm:ss", and the searches
// that find the line of a wanted time in it. Each day record holds up to 24
// hour groups of up to 60 line references; a day with more hour changes
// continues in a further record of the same date.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XLOGINDEX_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XLOGINDEX_H_

#include <cstdint>
#include <cstdio>

#include "assets/lib/tesskit/xmemlist.h"

#define LOG_HOURS 24
#define LOG_SLOTS 60
// Line buffer of the index builder; longer lines are cut.
#define LOG_LINE_SIZE 4096

// One indexed line: where it starts (fgetpos), its minute (-1 for an empty
// slot) and its length including the line feed.
struct LogLineRef {
  fpos_t position;
  int32_t minute;
  int32_t length;
};

// The lines of one calendar day (a fresh record is -1 throughout).
struct LogDayIndex {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hours[LOG_HOURS];  // hour of each group in order of appearance
  LogLineRef slots[LOG_HOURS][LOG_SLOTS];
};

// Reads up to the next line feed or the end of the file into buf (size
// bytes, always terminated; a longer line is cut and its rest skipped).
// Returns the characters stored without the line feed; 0 at an empty line or
// the end of the file.
int LogReadLine(FILE* pFile, char* pszBuf, int size);

// Builds the index of a log file: a list of LogDayIndex records in file
// order, or null (null file, empty header line, memory exhausted). Reading
// stops at the first empty line. The file is rewound before and after.
// Free the index with LogIndexFree.
XMEMLIST* LogIndexBuild(FILE* pFile);
void LogIndexFree(XMEMLIST* pIndex);

// The line for a log stamp: 1 and its reference, or 0.
int LogIndexFind(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef);
// As LogIndexFind, but a time after the start of the last day gives the last
// line of the file.
int LogIndexFindFromEnd(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef);
// As LogIndexFind, but a time before the first line gives the first line.
int LogIndexFindFromStart(XMEMLIST* pIndex, const char* pszStamp, LogLineRef* pRef);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XLOGINDEX_H_
