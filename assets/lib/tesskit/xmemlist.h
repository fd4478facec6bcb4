// Memory lists: doubly linked lists of fixed-size elements that the list
// copies in and out by value. Every element is a block of cbData bytes owned
// by the list; callers pass and receive copies. A list can be saved to and
// loaded from a binary file: a 4-byte element size and a 2-byte signed count,
// both little-endian, followed by the elements from head to tail.
//
// The XMEMLIST record belongs to the caller; the list owns its nodes. A list
// whose cbData is 0 is not in use. A list holds at most 32767 elements; an
// add beyond that is refused. No locks: one thread uses a list at a time.
#ifndef QUORVI_ASSETS_LIB_TESSKIT_XMEMLIST_H_
#define QUORVI_ASSETS_LIB_TESSKIT_XMEMLIST_H_

#include <cstdint>
#include <cstdio>

// Largest number of elements of a list.
#define XMEMLIST_MAX_COUNT 32767

struct XMEMLISTNODE {
  XMEMLISTNODE* next;
  XMEMLISTNODE* prev;
  void* data;  // cbData bytes, owned by the list
};

struct XMEMLIST {
  int16_t count;
  XMEMLISTNODE* head;
  XMEMLISTNODE* tail;
  int32_t cbData;  // element size; 0 marks a list not in use
};

// Test function of XMemListFindIf: returns 0 for the element looked for.
typedef int (*XMemListTest)(void* pUser, const void* pElement);

// Makes the list empty with the given element size. Old nodes are not freed.
XMEMLIST* XMemListInit(XMEMLIST* pList, int32_t cbData);
// Frees every node; count 0, cbData kept.
void XMemListClear(XMEMLIST* pList);
// As XMemListClear, then cbData 0 (not in use).
void XMemListFree(XMEMLIST* pList);

// Adding copies cbData bytes of pElement into a new zero-filled block.
// Each returns the new node, or null when memory runs out or the list is full.
XMEMLISTNODE* XMemListAddHead(XMEMLIST* pList, const void* pElement);
XMEMLISTNODE* XMemListAddTail(XMEMLIST* pList, const void* pElement);
// Null for pNode means the head (InsertBefore) or the tail (InsertAfter).
XMEMLISTNODE* XMemListInsertBefore(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement);
XMEMLISTNODE* XMemListInsertAfter(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement);

// Remove the head or tail, copying its element to pOut first when not null.
// An empty list is left alone.
void XMemListRemoveHead(XMEMLIST* pList, void* pOut);
void XMemListRemoveTail(XMEMLIST* pList, void* pOut);
// Unlinks and frees one node of the list.
void XMemListRemove(XMEMLIST* pList, XMEMLISTNODE* pNode);

// The node at a position counted from 0, or null when it is not below count.
XMEMLISTNODE* XMemListGetAt(XMEMLIST* pList, int32_t position);
// The first node from pStart (or the head) whose element begins with the
// length bytes of pBytes; length 0 matches the first node looked at.
XMEMLISTNODE* XMemListFind(XMEMLIST* pList, const void* pBytes, int32_t length,
                           XMEMLISTNODE* pStart);
// The first node from pStart (or the head) for which test(pUser, element)
// returns 0.
XMEMLISTNODE* XMemListFindIf(XMEMLIST* pList, void* pUser, XMemListTest test, XMEMLISTNODE* pStart);

int32_t XMemListGetCount(const XMEMLIST* pList);
int XMemListIsEmpty(const XMEMLIST* pList);
int32_t XMemListGetSize(const XMEMLIST* pList);
XMEMLISTNODE* XMemListGetHead(const XMEMLIST* pList);
XMEMLISTNODE* XMemListGetTail(const XMEMLIST* pList);

// Copy out the head's or tail's element; 1, or 0 for an empty list.
int XMemListGetHeadData(const XMEMLIST* pList, void* pOut);
int XMemListGetTailData(const XMEMLIST* pList, void* pOut);
// Copy the node's element (when pOut is not null) and return the next or
// previous node.
XMEMLISTNODE* XMemListGetNext(const XMEMLIST* pList, XMEMLISTNODE* pNode, void* pOut);
XMEMLISTNODE* XMemListGetPrev(const XMEMLIST* pList, XMEMLISTNODE* pNode, void* pOut);
// Copies the node's element out; overwrites it.
void XMemListGetData(const XMEMLIST* pList, const XMEMLISTNODE* pNode, void* pOut);
void XMemListSetData(XMEMLIST* pList, XMEMLISTNODE* pNode, const void* pElement);

// Writes the list; 1 when all of it was written, else 0.
int XMemListSave(FILE* pFile, const XMEMLIST* pList);
// Reads a list written by XMemListSave into pList (its old nodes are freed
// first). 1 when it holds exactly the stored count; else 0 with the list
// empty.
int XMemListLoad(FILE* pFile, XMEMLIST* pList);

// Kept for callers that bracket list use; they do nothing and return pList.
XMEMLIST* XMemListLock(XMEMLIST* pList);
XMEMLIST* XMemListUnlock(XMEMLIST* pList);

#endif  // QUORVI_ASSETS_LIB_TESSKIT_XMEMLIST_H_
