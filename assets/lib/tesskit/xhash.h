// Hash tables: a small string-keyed table with separate chaining and a fixed
// number of buckets, each bucket a memory list of HASHENTRY_t. The table
// copies every key; what it keeps as the value depends on the mode fixed at
// creation: the caller's pointer (REFERENCE_HASH_MODE), a copy of a string
// (STRING_COPY_HASH_MODE) or a copy of BlockSize bytes (COPY_BLOCK_HASH_MODE).
// Keys compare exactly, byte by byte. No rehashing; no locks.
//
// Programming errors (null handles or pointers, an unknown mode, a key that
// is the same pointer as its data) stop the process with the text of the
// failed check; every other failure is a 0 result.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XHASH_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XHASH_H_

#include <cstdint>

#include "assets/lib/tesskit/xmemlist.h"

#define REFERENCE_HASH_MODE 1
#define STRING_COPY_HASH_MODE 2
#define COPY_BLOCK_HASH_MODE 3

struct HASHENTRY_t {
  char* Key;   // the table's own copy
  void* Data;  // see the modes above
};

struct XHASH {
  XMEMLIST* Tbl;  // TblSize buckets; a bucket with cbData 0 is not in use
  int32_t TblSize;
  int32_t HashMode;
  int32_t BlockSize;  // value size in COPY_BLOCK_HASH_MODE, else 0
};

// Creates a table into *hHash (first set to null). 1, or 0 for a TblSize
// below 1 or when memory runs out.
int HashCreate(int32_t TblSize, XHASH** hHash, int32_t HashMode, int32_t BlockSize);
// Frees the table with every key and every value copy. Null does nothing.
void HashDestroy(XHASH* hHash);
// Enters Key with Data, replacing an entry with the same key. 1, or 0 when
// memory runs out (the key is then absent).
int HashInsert(XHASH* hHash, const char* Key, const void* Data);
// 1 and the value pointer (the table's copy in the copying modes, valid
// until the entry is replaced or removed), or 0 and null.
int HashGet(XHASH* hHash, const char* Key, void** Data);
// 1 when an entry was removed. *Data (when given) is first set to null and
// receives the removed pointer in REFERENCE_HASH_MODE.
int HashRemove(XHASH* hHash, const char* Key, void** Data);

// Building blocks of the table.
uint32_t calcHashIndex(const char* Key, uint32_t TblSize);
int findHashEntry(XHASH* t, const char* Key, XMEMLIST** bucket, XMEMLISTNODE** node);
int initHashEntry(HASHENTRY_t* h, int32_t HashMode, int32_t BlockSize, const char* Key,
                  const void* Data);
void emptyHashEntry(HASHENTRY_t* h, int32_t HashMode);
int testXMEMLISTInitialized(const XMEMLIST* m);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XHASH_H_
