// The module's process-wide settings that every device creation writes
// (the routing of the serial layer's debug reports) and that every call
// into a device may read: many device calls may run at once, a creation
// runs alone. A creation that waits goes before calls that come after it,
// so that busy devices cannot hold off a reload's new device for ever.
#ifndef QUORVI_TOOLS_BUZZERHOST_MODULEGATE_H_
#define QUORVI_TOOLS_BUZZERHOST_MODULEGATE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvi {
namespace buzzerhost {

class ModuleGate {
 public:
  // Around a call into a device (Connect, GetData, ...).
  class Call {
   public:
    explicit Call(ModuleGate* pGate);  // null: no gate
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    ModuleGate* gate_;
  };
  // Around a device's creation.
  class Creation {
   public:
    explicit Creation(ModuleGate* pGate);  // null: no gate
    ~Creation();
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

   private:
    ModuleGate* gate_;
  };

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int32_t calls_ = 0;
  int32_t creationsWaiting_ = 0;
  bool creating_ = false;
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_MODULEGATE_H_
