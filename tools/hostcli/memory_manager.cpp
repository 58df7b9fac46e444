/*
 * Hands out blocks with malloc and keeps each live one in a map by address with its size, moving
 * it to a freed map when taken back, so a second free or a foreign pointer becomes a recorded
 * fault instead of reaching free; blocks never taken back are released on destruction.
 */
#include "memory_manager.h"

#include <cstdlib>
#include <sstream>

namespace hostcli {

TrackingMemoryManager::~TrackingMemoryManager() {
  for (auto& [block, size] : live_) std::free(const_cast<void*>(block));
}

bool TrackingMemoryManager::AllocateBlock(void** block, uint32_t sizeInBytes) {
  if (block == nullptr) return false;
  if (callBack_) {
    // The action is moved out and cleared before it runs, so an allocation it makes itself finds
    // nothing pending and it runs once.
    const std::function<void()> action = std::move(callBack_);
    callBack_ = nullptr;
    action();
  }
  // Refusal is checked after the callback, so a refused call still runs it.
  if (refuse_ > 0) {
    --refuse_;
    return false;
  }
  // A zero-byte request gets a one-byte block, so it is still recorded, with size 0.
  void* p = std::malloc(sizeInBytes == 0 ? 1 : sizeInBytes);
  if (p == nullptr) return false;
  *block = p;
  live_[p] = sizeInBytes;
  // An address malloc reuses is no longer a freed block, so freeing it again is not taken as a
  // double free.
  freed_.erase(p);
  ++allocations_;
  return true;
}

void TrackingMemoryManager::FreeBlock(void** block) {
  if (block == nullptr || *block == nullptr) return;
  void* p = *block;
  auto it = live_.find(p);
  if (it == live_.end()) {
    std::ostringstream fault;
    fault << (freed_.count(p) ? "block freed twice: " : "freed a block never allocated: ") << p;
    faults_.push_back(fault.str());
    return;
  }
  freed_[p] = it->second;
  live_.erase(it);
  std::free(p);
  *block = nullptr;
}

size_t TrackingMemoryManager::SizeOf(const void* block) const {
  auto it = live_.find(block);
  return it == live_.end() ? 0 : it->second;
}

}  // namespace hostcli
