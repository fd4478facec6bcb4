// Checked access to the storage a Q program reaches through pointers and
// references: every load and store is checked against the live regions of
// qmemory first, and stops the run with "null pointer" or "invalid
// pointer" when it would leave them. Texts are cut at the end of their
// buffer.
#ifndef QUORVI_ASSETS_LIB_Q_QACCESS_H_
#define QUORVI_ASSETS_LIB_Q_QACCESS_H_

#include <cstddef>

#include "assets/lib/q/q.h"

// p itself when n bytes at p are alive.
void* QNeed(const void* p, size_t n);

// A pointer stored at addr, and storing one there.
void* QLoadPointer(const void* addr);
void QStorePointer(void* addr, void* p);

// Length of the text at p within its buffer (cut at the buffer's end).
size_t QTextLength(const char* p);
// Copies a text into the buffer at p, never past the end of that buffer:
// for an element of a text array, the element's own buffer.
void QStoreText(void* p, const char* text);

// The scalar of a type at addr, into a plain cell (char and date give the
// byte there); and storing a cell's value as that type.
void QLoadScalar(int type, const void* addr, QValue* out);
void QStoreScalar(int type, void* addr, const QValue* src);

// The value a reference of a type reaches at p, into a cell (a null
// reference reads as 0 or the empty text); and storing through it.
void QLoadReferenced(int type, void* p, QValue* out);
void QStoreReferenced(int type, void* addr, const QValue* src);

#endif  // QUORVI_ASSETS_LIB_Q_QACCESS_H_
