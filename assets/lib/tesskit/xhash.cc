/*
 * Stores string keys in a fixed array of buckets, picking one by calcHashIndex and chaining
 * colliding entries in its list. Lookup and removal share findHashEntry, which scans a single
 * bucket; insertion first removes an entry with the same key, then appends the new one. A list
 * element holds just two pointers, so initHashEntry and emptyHashEntry make and release what they
 * point to, following the mode stored in the table. A bucket stays zeroed until its first
 * insertion, and every walk must test for that before using its list.
 */
#include "assets/lib/tesskit/xhash.h"

#include <cstdlib>
#include <cstring>

#include "assets/lib/tesskit/xassert.h"

namespace {

bool ValidMode(int32_t mode) {
  return mode == REFERENCE_HASH_MODE || mode == STRING_COPY_HASH_MODE ||
         mode == COPY_BLOCK_HASH_MODE;
}

char* CopyString(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

XMEMLIST* Bucket(XHASH* t, const char* Key) {
  return &t->Tbl[calcHashIndex(Key, static_cast<uint32_t>(t->TblSize))];
}

}  // namespace

uint32_t calcHashIndex(const char* Key, uint32_t TblSize) {
  XASSERT(Key, "Key");
  XASSERT(TblSize > 0, "n<TblSize");  // no index fits an empty table
  uint32_t n = 0;
  for (uint32_t i = 0; Key[i] != '\0'; ++i) {
    const uint32_t b = static_cast<unsigned char>(Key[i]);
    const uint32_t s = (i + b) % 4;
    // The position i enters both the product and the shift, so the order of characters matters.
    // With TblSize 10, the key a (97) has s = 1 and gives (0 + 194 + 5) % 10 = 9; ab goes on with
    // s = 3 to (9 + 1568 + 2) % 10 = 9, a collision the bucket's list resolves. An empty key gives
    // 0.
    n = (n + ((b * (i + 1)) << s) + TblSize / (s + 1)) % TblSize;
  }
  XASSERT(n < TblSize, "n<TblSize");
  return n;
}

int testXMEMLISTInitialized(const XMEMLIST* m) {
  XASSERT(m, "m");
  if (m->cbData == 0) return 0;
  XASSERT(m->cbData == static_cast<int32_t>(sizeof(HASHENTRY_t)), "m->cbData==sizeof(HASHENTRY_t)");
  return 1;
}

int HashCreate(int32_t TblSize, XHASH** hHash, int32_t HashMode, int32_t BlockSize) {
  XASSERT(hHash, "hHash");
  *hHash = nullptr;
  XASSERT(ValidMode(HashMode),
          "HashMode==REFERENCE_HASH_MODE || HashMode==STRING_COPY_HASH_MODE || "
          "HashMode==COPY_BLOCK_HASH_MODE");
  if (HashMode == COPY_BLOCK_HASH_MODE) {
    XASSERT(BlockSize > 0, "BlockSize>0");
  } else {
    BlockSize = 0;
  }
  // This must precede the cast to size_t below, where a negative size would turn into a huge one.
  if (TblSize < 1) return 0;
  auto* t = static_cast<XHASH*>(std::calloc(1, sizeof(XHASH)));
  if (t == nullptr) return 0;
  // Zeroed buckets are lists not in use.
  t->Tbl = static_cast<XMEMLIST*>(std::calloc(static_cast<size_t>(TblSize), sizeof(XMEMLIST)));
  if (t->Tbl == nullptr) {
    std::free(t);
    return 0;
  }
  t->TblSize = TblSize;
  t->HashMode = HashMode;
  t->BlockSize = BlockSize;
  *hHash = t;
  return 1;
}

void HashDestroy(XHASH* hHash) {
  if (hHash == nullptr) return;
  XASSERT(hHash->Tbl, "t->Tbl");
  for (int32_t i = 0; i < hHash->TblSize; ++i) {
    XMEMLIST* m = &hHash->Tbl[i];
    if (!testXMEMLISTInitialized(m)) continue;
    HASHENTRY_t entry;
    for (XMEMLISTNODE* node = XMemListGetHead(m); node != nullptr;) {
      // Fetches the entry and the next node together, so the walk goes on from a pointer taken
      // before the entry is emptied.
      node = XMemListGetNext(m, node, &entry);
      emptyHashEntry(&entry, hHash->HashMode);
    }
    // The list is freed after its entries, whose pointers could not be reached any more once the
    // nodes are gone.
    XMemListFree(m);
  }
  std::free(hHash->Tbl);
  std::free(hHash);
}

int initHashEntry(HASHENTRY_t* h, int32_t HashMode, int32_t BlockSize, const char* Key,
                  const void* Data) {
  XASSERT(h, "h");
  XASSERT(Key, "Key");
  XASSERT(Data, "Data");
  XASSERT(static_cast<const void*>(Key) != Data, "Key!=Data");
  // Both pointers start as null so that emptyHashEntry can undo a half-built entry: if the key
  // copy fails, it frees the value copy and a null key, which free ignores.
  h->Key = nullptr;
  h->Data = nullptr;
  switch (HashMode) {
    case REFERENCE_HASH_MODE:
      h->Data = const_cast<void*>(Data);
      break;
    case STRING_COPY_HASH_MODE:
      h->Data = CopyString(static_cast<const char*>(Data));
      if (h->Data == nullptr) return 0;
      break;
    case COPY_BLOCK_HASH_MODE:
      XASSERT(BlockSize > 0, "BlockSize>0");
      h->Data = std::malloc(static_cast<size_t>(BlockSize));
      if (h->Data == nullptr) return 0;
      std::memcpy(h->Data, Data, static_cast<size_t>(BlockSize));
      break;
    default:
      XASSERT(0, "0");
  }
  h->Key = CopyString(Key);
  if (h->Key == nullptr) {
    emptyHashEntry(h, HashMode);
    return 0;
  }
  return 1;
}

void emptyHashEntry(HASHENTRY_t* h, int32_t HashMode) {
  XASSERT(h, "h");
  XASSERT(ValidMode(HashMode), "0");
  std::free(h->Key);
  h->Key = nullptr;
  // In REFERENCE_HASH_MODE the value belongs to the caller and must not be freed here.
  if (HashMode != REFERENCE_HASH_MODE) std::free(h->Data);
  h->Data = nullptr;
}

int findHashEntry(XHASH* t, const char* Key, XMEMLIST** bucket, XMEMLISTNODE** node) {
  XASSERT(t, "t");
  XASSERT(Key, "Key");
  XASSERT(t->Tbl, "t->Tbl");
  XASSERT(bucket, "m");
  XASSERT(node, "pos");
  *bucket = nullptr;
  *node = nullptr;
  XMEMLIST* m = Bucket(t, Key);
  if (!testXMEMLISTInitialized(m) || XMemListIsEmpty(m)) return 0;
  HASHENTRY_t entry;
  for (XMEMLISTNODE* pos = XMemListGetHead(m); pos != nullptr;) {
    // Keeps the node being tested, since pos has already moved on when the keys are compared. The
    // first match is enough because HashInsert keeps keys unique.
    XMEMLISTNODE* here = pos;
    pos = XMemListGetNext(m, pos, &entry);
    if (std::strcmp(entry.Key, Key) == 0) {
      *bucket = m;
      *node = here;
      return 1;
    }
  }
  return 0;
}

int HashInsert(XHASH* hHash, const char* Key, const void* Data) {
  XASSERT(hHash, "hHash");
  XASSERT(Key, "Key");
  XASSERT(Data, "Data");
  XASSERT(static_cast<const void*>(Key) != Data, "Key!=Data");
  XASSERT(hHash->Tbl, "t->Tbl");
  XMEMLIST* m = Bucket(hHash, Key);
  if (!testXMEMLISTInitialized(m)) XMemListInit(m, sizeof(HASHENTRY_t));
  XASSERT(m->cbData == static_cast<int32_t>(sizeof(HASHENTRY_t)), "m->cbData==sizeof(HASHENTRY_t)");
  // Runs before the new entry is built, so the bucket never holds a key twice.
  HashRemove(hHash, Key, nullptr);
  HASHENTRY_t entry;
  if (!initHashEntry(&entry, hHash->HashMode, hHash->BlockSize, Key, Data)) return 0;
  if (XMemListAddTail(m, &entry) == nullptr) {
    // The list did not take the entry, so its copies are released here.
    emptyHashEntry(&entry, hHash->HashMode);
    return 0;
  }
  return 1;
}

int HashGet(XHASH* hHash, const char* Key, void** Data) {
  XASSERT(hHash, "hHash");
  XASSERT(Key, "Key");
  XASSERT(Data, "Data");
  *Data = nullptr;
  XMEMLIST* m = nullptr;
  XMEMLISTNODE* pos = nullptr;
  if (!findHashEntry(hHash, Key, &m, &pos)) return 0;
  XASSERT(m, "m");
  XASSERT(pos, "pos");
  HASHENTRY_t entry;
  XMemListGetData(m, pos, &entry);
  *Data = entry.Data;
  return 1;
}

int HashRemove(XHASH* hHash, const char* Key, void** Data) {
  XASSERT(hHash, "hHash");
  XASSERT(Key, "Key");
  if (Data != nullptr) *Data = nullptr;
  XMEMLIST* m = nullptr;
  XMEMLISTNODE* pos = nullptr;
  if (!findHashEntry(hHash, Key, &m, &pos)) return 0;
  XASSERT(m, "m");
  XASSERT(pos, "pos");
  HASHENTRY_t entry;
  XMemListGetData(m, pos, &entry);
  // Only a caller-owned pointer is handed back; in the copying modes the next call frees the
  // value.
  if (Data != nullptr && hHash->HashMode == REFERENCE_HASH_MODE) *Data = entry.Data;
  // The local entry holds the same pointers as the node, so they are released through it before
  // the node goes.
  emptyHashEntry(&entry, hHash->HashMode);
  XMemListRemove(m, pos);
  return 1;
}
