// GuardedDocument: a document that one thread may replace while others read
// it. Readers take a snapshot, a shared reference to the current document,
// so a replacement never frees a document that is still being read. The lock
// is held only while the reference is copied and is never held around any
// other call, so it can be taken with any other lock held.
#ifndef QUORVI_APP_DEVICE_BUZZER_ADAPTER_GUARDEDDOCUMENT_H_
#define QUORVI_APP_DEVICE_BUZZER_ADAPTER_GUARDEDDOCUMENT_H_

#include <mutex>
#include <utility>

#include "app/common/document/document.h"

namespace quorvi {
namespace buzzer {

class GuardedDocument {
 public:
  GuardedDocument() = default;
  GuardedDocument(const GuardedDocument&) = delete;
  GuardedDocument& operator=(const GuardedDocument&) = delete;

  // Shares the current document (no copy of its bytes).
  BSONObject snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_oDoc;
  }

  // Makes doc the current document; the old one goes when its last reader
  // lets go of it.
  void replace(const BSONObject& doc) {
    BSONObject old = doc;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::swap(old, m_oDoc);
    }
    // old is released here, outside the lock.
  }

 private:
  mutable std::mutex m_mutex;
  BSONObject m_oDoc;
};

}  // namespace buzzer
}  // namespace quorvi

#endif  // QUORVI_APP_DEVICE_BUZZER_ADAPTER_GUARDEDDOCUMENT_H_
