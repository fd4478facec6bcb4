/*
 * Creates, frees, measures and fills the store of compiled statements. Records lie in one vector,
 * and a table indexed by key holds each record's position plus one, with 0 for none.
 */
#include "assets/lib/q/qcompiled.h"

#include <new>

#include "assets/lib/q/qblock.h"

QCompiled* QCompiledNew(size_t textBytes) {
  try {
    QCompiled* c = new QCompiled();
    // One slot more than the text has bytes, so a key at its very end is valid too.
    c->at.assign(textBytes + 1, 0);
    return c;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void QCompiledFree(QCompiled* c) {
  // The blocks hang on a plain pointer and must go before their owner.
  if (c != nullptr) QBlocksFree(c->blocks);
  delete c;
}

namespace {

// A table of parts kept in place: the pointers and each part's block (with
// the allocator's own word or two).
template <typename T>
size_t partsBytes(const std::vector<std::unique_ptr<T>>& parts) {
  return parts.capacity() * sizeof(void*) + parts.size() * (sizeof(T) + 16);
}

}  // namespace

// An estimate: vectors count by capacity, map nodes and allocator overhead by assumed sizes.
size_t QCompiledBytes(const QCompiled* c) {
  if (c == nullptr) return 0;
  size_t paramBytes = 0;
  for (const auto& h : c->headers) {
    paramBytes += h.second.params.capacity() * sizeof(QParam) +
                  h.second.layouts.capacity() * sizeof(uint64_t);
    for (const QParam& p : h.second.params) paramBytes += p.name.capacity() + 1;
  }
  for (const auto& d : c->locals) paramBytes += d->names.capacity() * sizeof(QLocalName);
  for (const auto& site : c->calls)
    paramBytes += (site->args.capacity() + site->ends.capacity()) * sizeof(int32_t);
  // An unordered_map node holds the pair and a link; its buckets a pointer each.
  return sizeof *c + c->at.capacity() * sizeof(uint32_t) +
         c->records.capacity() * sizeof(QStmtRecord) +
         c->skips.size() * (sizeof(std::pair<const uint64_t, QSkipTarget>) + sizeof(void*)) +
         c->skips.bucket_count() * sizeof(void*) +
         c->headers.size() * (sizeof(std::pair<const int32_t, QFuncHeader>) + sizeof(void*)) +
         c->headers.bucket_count() * sizeof(void*) + c->fors.capacity() * sizeof(QForHeader) +
         c->iifs.capacity() * sizeof(QIif) + partsBytes(c->locals) + partsBytes(c->calls) +
         paramBytes + QBlocksBytes(c->blocks) +
         c->notes.size() * (sizeof(std::pair<const int32_t, uint32_t>) + sizeof(void*)) +
         c->notes.bucket_count() * sizeof(void*);
}

// Replaces the record at a key in place or appends one. The returned pointer holds only until a
// later append makes the vector grow.
QStmtRecord* QCompiledAdd(QCompiled* c, int32_t key, const QStmtRecord& r) {
  uint32_t i = c->at[static_cast<size_t>(key)];
  if (i != 0) {
    c->records[i - 1] = r;
    return &c->records[i - 1];
  }
  c->records.push_back(r);
  // Set after the append, so the first record, at index 0, is stored as 1, and a failed append
  // leaves the slot empty.
  c->at[static_cast<size_t>(key)] = static_cast<uint32_t>(c->records.size());
  return &c->records.back();
}
