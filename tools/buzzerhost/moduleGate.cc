/*
 * A shared/exclusive gate held by scope: Call objects overlap, a Creation runs alone, and a null
 * gate makes both do nothing.
 */
#include "tools/buzzerhost/moduleGate.h"

namespace quorvi {
namespace buzzerhost {

ModuleGate::Call::Call(ModuleGate* pGate) : gate_(pGate) {
  if (gate_ == nullptr) return;
  std::unique_lock<std::mutex> lock(gate_->mu_);
  // With two calls running and a creation waiting, a third call waits for that creation. A thread
  // holding a Call must therefore not open another.
  gate_->cv_.wait(lock, [this] { return !gate_->creating_ && gate_->creationsWaiting_ == 0; });
  ++gate_->calls_;
}

ModuleGate::Call::~Call() {
  if (gate_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gate_->mu_);
    // Only the last call out can unblock a creation.
    if (--gate_->calls_ != 0) return;
  }
  gate_->cv_.notify_all();
}

ModuleGate::Creation::Creation(ModuleGate* pGate) : gate_(pGate) {
  if (gate_ == nullptr) return;
  std::unique_lock<std::mutex> lock(gate_->mu_);
  ++gate_->creationsWaiting_;
  gate_->cv_.wait(lock, [this] { return !gate_->creating_ && gate_->calls_ == 0; });
  --gate_->creationsWaiting_;
  gate_->creating_ = true;
}

ModuleGate::Creation::~Creation() {
  if (gate_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gate_->mu_);
    gate_->creating_ = false;
  }
  gate_->cv_.notify_all();
}

}  // namespace buzzerhost
}  // namespace quorvi
