// Unaligned loads and stores of element values, shared by the text writers
// of the value table library.
#ifndef QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
#define QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_

#include <cstring>

namespace vtb {

// The T stored at p, which need not be aligned.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace vtb

#endif  // QUORVI_ASSETS_LIB_VALTABLE_VTBFORMAT_H_
