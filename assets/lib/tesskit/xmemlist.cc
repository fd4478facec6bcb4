#include "assets/lib/tesskit/xmemlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A node with a zero-filled element block, not yet linked; null when memory
// runs out or the list is full.
XMEMLISTNODE* NewNode(XMEMLIST* list, const void* element) {
  if (list->count >= XMEMLIST_MAX_COUNT || list->cbData <= 0) return nullptr;
  auto* node = static_cast<XMEMLISTNODE*>(std::calloc(1, sizeof(XMEMLISTNODE)));
  if (node == nullptr) return nullptr;
  node->data = std::calloc(1, static_cast<size_t>(list->cbData));
  if (node->data == nullptr) {
    std::free(node);
    return nullptr;
  }
  std::memcpy(node->data, element, static_cast<size_t>(list->cbData));
  return node;
}

// Links node between prev and next (either may be null for an end).
void Link(XMEMLIST* list, XMEMLISTNODE* prev, XMEMLISTNODE* node, XMEMLISTNODE* next) {
  node->prev = prev;
  node->next = next;
  if (prev != nullptr) prev->next = node;
  else list->head = node;
  if (next != nullptr) next->prev = node;
  else list->tail = node;
  ++list->count;
}

XMEMLISTNODE* AddBetween(XMEMLIST* list, XMEMLISTNODE* prev, XMEMLISTNODE* next,
                         const void* element) {
  XMEMLISTNODE* node = NewNode(list, element);
  if (node != nullptr) Link(list, prev, node, next);
  return node;
}

void CopyOut(const XMEMLIST* list, const XMEMLISTNODE* node, void* out) {
  if (out != nullptr && node != nullptr) {
    std::memcpy(out, node->data, static_cast<size_t>(list->cbData));
  }
}

// The list file starts with the element size (4 bytes) and the count
// (2 bytes), whatever the machine's own widths.
static_assert(sizeof(XMEMLIST::cbData) == 4, "element size is 32 bits");
static_assert(sizeof(XMEMLIST::count) == 2, "count is 16 bits");

// Little-endian integers of the list file, the same on every machine.
bool WriteLE(FILE* file, uint32_t value, int bytes) {
  unsigned char buf[4];
  for (int i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(value >> (8 * i));
  return std::fwrite(buf, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

bool ReadLE(FILE* file, uint32_t* value, int bytes) {
  unsigned char buf[4];
  if (std::fread(buf, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) {
    return false;
  }
  *value = 0;
  for (int i = 0; i < bytes; ++i) *value |= static_cast<uint32_t>(buf[i]) << (8 * i);
  return true;
}

}  // namespace

XMEMLIST* XMemListInit(XMEMLIST* pList, int32_t cbData) {
  pList->count = 0;
  pList->head = nullptr;
  pList->tail = nullptr;
  pList->cbData = cbData;
  return pList;
}

void XMemListClear(XMEMLIST* pList) {
  XMEMLISTNODE* node = pList->head;
  while (node != nullptr) {
    XMEMLISTNODE* next = node->next;
    std::free(node->data);
    std::free(node);
    node = next;
  }
  pList->head = nullptr;
  pList->tail = nullptr;
  pList->count = 0;
}

void XMemListFree(XMEMLIST* pList) {
  XMemListClear(pList);
  pList->cbData = 0;
}

XMEMLISTNODE* XMemListAddHead(XMEMLIST* pList, const void* pElement) {
  return AddBetween(pList, nullptr, pList->head, pElement);
}

XMEMLISTNODE* XMemListAddTail(XMEMLIST* pList, const void* pElement) {
  return AddBetween(pList, pList->tail, nullptr, pElement);
}

XMEMLISTNODE* XMemListInsertBefore(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement) {
  if (pNode == nullptr) return XMemListAddHead(pList, pElement);
  return AddBetween(pList, pNode->prev, pNode, pElement);
}

XMEMLISTNODE* XMemListInsertAfter(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement) {
  if (pNode == nullptr) return XMemListAddTail(pList, pElement);
  return AddBetween(pList, pNode, pNode->next, pElement);
}

void XMemListRemove(XMEMLIST* pList, XMEMLISTNODE* pNode) {
  if (pNode == nullptr) return;
  if (pNode->prev != nullptr) pNode->prev->next = pNode->next;
  else pList->head = pNode->next;
  if (pNode->next != nullptr) pNode->next->prev = pNode->prev;
  else pList->tail = pNode->prev;
  std::free(pNode->data);
  std::free(pNode);
  --pList->count;
}

void XMemListRemoveHead(XMEMLIST* pList, void* pOut) {
  if (pList->head == nullptr) return;
  CopyOut(pList, pList->head, pOut);
  XMemListRemove(pList, pList->head);
}

void XMemListRemoveTail(XMEMLIST* pList, void* pOut) {
  if (pList->tail == nullptr) return;
  CopyOut(pList, pList->tail, pOut);
  XMemListRemove(pList, pList->tail);
}

XMEMLISTNODE* XMemListGetAt(XMEMLIST* pList, int32_t position) {
  if (position < 0 || position >= pList->count) return nullptr;
  XMEMLISTNODE* node = pList->head;
  while (position-- > 0 && node != nullptr) node = node->next;
  return node;
}

XMEMLISTNODE* XMemListFind(XMEMLIST* pList, const void* pBytes, int32_t length,
                           XMEMLISTNODE* pStart) {
  XMEMLISTNODE* node = pStart != nullptr ? pStart : pList->head;
  if (length <= 0) return node;
  if (length > pList->cbData) return nullptr;  // no element is that long
  for (; node != nullptr; node = node->next) {
    if (std::memcmp(node->data, pBytes, static_cast<size_t>(length)) == 0) return node;
  }
  return nullptr;
}

XMEMLISTNODE* XMemListFindIf(XMEMLIST* pList, void* pUser, XMemListTest test,
                             XMEMLISTNODE* pStart) {
  for (XMEMLISTNODE* node = pStart != nullptr ? pStart : pList->head; node != nullptr;
       node = node->next) {
    if (test(pUser, node->data) == 0) return node;
  }
  return nullptr;
}

int32_t XMemListGetCount(const XMEMLIST* pList) { return pList->count; }
int XMemListIsEmpty(const XMEMLIST* pList) { return pList->count == 0 ? 1 : 0; }
int32_t XMemListGetSize(const XMEMLIST* pList) { return pList->cbData; }
XMEMLISTNODE* XMemListGetHead(const XMEMLIST* pList) { return pList->head; }
XMEMLISTNODE* XMemListGetTail(const XMEMLIST* pList) { return pList->tail; }

int XMemListGetHeadData(const XMEMLIST* pList, void* pOut) {
  if (pList->head == nullptr) return 0;
  CopyOut(pList, pList->head, pOut);
  return 1;
}

int XMemListGetTailData(const XMEMLIST* pList, void* pOut) {
  if (pList->tail == nullptr) return 0;
  CopyOut(pList, pList->tail, pOut);
  return 1;
}

XMEMLISTNODE* XMemListGetNext(const XMEMLIST* pList, XMEMLISTNODE* pNode, void* pOut) {
  if (pNode == nullptr) return nullptr;
  CopyOut(pList, pNode, pOut);
  return pNode->next;
}

XMEMLISTNODE* XMemListGetPrev(const XMEMLIST* pList, XMEMLISTNODE* pNode, void* pOut) {
  if (pNode == nullptr) return nullptr;
  CopyOut(pList, pNode, pOut);
  return pNode->prev;
}

void XMemListGetData(const XMEMLIST* pList, const XMEMLISTNODE* pNode, void* pOut) {
  CopyOut(pList, pNode, pOut);
}

void XMemListSetData(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement) {
  if (pNode != nullptr) std::memcpy(pNode->data, pElement, static_cast<size_t>(pList->cbData));
}

int XMemListSave(FILE* pFile, const XMEMLIST* pList) {
  if (pFile == nullptr) return 0;
  if (!WriteLE(pFile, static_cast<uint32_t>(pList->cbData), sizeof(pList->cbData)) ||
      !WriteLE(pFile, static_cast<uint16_t>(pList->count), sizeof(pList->count))) {
    return 0;
  }
  const size_t size = static_cast<size_t>(pList->cbData);
  for (const XMEMLISTNODE* node = pList->head; node != nullptr; node = node->next) {
    if (std::fwrite(node->data, 1, size, pFile) != size) return 0;
  }
  return 1;
}

namespace {

// True when a regular file has at least `bytes` more to read from its
// position; other streams cannot tell and are read with ReadElement's growth.
bool StreamHolds(FILE* pFile, uint64_t bytes) {
  struct stat st;
  if (fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const long here = std::ftell(pFile);
  if (here < 0) return true;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t pos = static_cast<uint64_t>(here);
  return size >= pos && size - pos >= bytes;
}

// Reads one element of `size` bytes into `buffer`, growing it only as the
// bytes arrive so that a stream shorter than its header claims never makes
// the whole element be allocated.
bool ReadElement(FILE* pFile, std::vector<unsigned char>& buffer, size_t size) {
  constexpr size_t kStep = 64 * 1024;
  size_t have = 0;
  while (have < size) {
    if (buffer.size() < size) buffer.resize(std::min(size, std::max(buffer.size() * 2, kStep)));
    const size_t want = std::min(size, buffer.size()) - have;
    if (std::fread(buffer.data() + have, 1, want, pFile) != want) return false;
    have += want;
  }
  return true;
}

}  // namespace

int XMemListLoad(FILE* pFile, XMEMLIST* pList) {
  // An in-use list may still hold nodes; a list not in use holds none.
  if (pList->cbData != 0) XMemListClear(pList);
  if (pFile == nullptr) return 0;
  uint32_t size = 0;
  uint32_t stored = 0;
  if (!ReadLE(pFile, &size, 4) || !ReadLE(pFile, &stored, 2)) return 0;
  const int32_t cbData = static_cast<int32_t>(size);
  const int16_t count = static_cast<int16_t>(stored);
  // A negative count or element size cannot come from XMemListSave.
  if (count < 0 || cbData < 0 || (cbData == 0 && count > 0)) return 0;
  // The stored elements must fit in what the file still holds, so that a
  // forged header never decides a large allocation by itself.
  if (!StreamHolds(pFile, static_cast<uint64_t>(size) * static_cast<uint64_t>(count))) return 0;
  XMemListInit(pList, cbData);
  if (count == 0) return 1;

  std::vector<unsigned char> element;
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadElement(pFile, element, size) || XMemListAddTail(pList, element.data()) == nullptr)
      break;
  }
  if (pList->count == count) return 1;
  XMemListClear(pList);
  return 0;
}

XMEMLIST* XMemListLock(XMEMLIST* pList) { return pList; }
XMEMLIST* XMemListUnlock(XMEMLIST* pList) { return pList; }
