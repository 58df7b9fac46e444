// The stand-in host's memory manager: hands out blocks and tracks every one
// (size, freed twice, freed but never handed out, never taken back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "component_base.h"

namespace hostcli {

class TrackingMemoryManager final : public IMemoryManager {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(TrackingMemoryManager)
  TrackingMemoryManager() = default;
  ~TrackingMemoryManager();
  TrackingMemoryManager(const TrackingMemoryManager&) = delete;
  TrackingMemoryManager& operator=(const TrackingMemoryManager&) = delete;

  bool HOST_THISCALL AllocateBlock(void** block, uint32_t sizeInBytes) override;
  void HOST_THISCALL FreeBlock(void** block) override;

  // Blocks handed out and not yet taken back.
  size_t LiveBlocks() const { return live_.size(); }
  bool Owns(const void* block) const { return live_.count(block) != 0; }
  size_t SizeOf(const void* block) const;
  size_t AllocationCount() const { return allocations_; }
  // Double frees and frees of pointers this manager never handed out.
  const std::vector<std::string>& Faults() const { return faults_; }
  // Makes the next n AllocateBlock calls answer false.
  void RefuseNext(int n) { refuse_ = n; }
  // Runs action once, inside the next AllocateBlock and before that block is
  // handed out: a host whose allocator calls back into the component. The
  // action may itself call the component (its blocks are handed out as
  // usual).
  void CallBackOnNextAllocation(std::function<void()> action) { callBack_ = std::move(action); }

 private:
  std::map<const void*, size_t> live_;
  std::map<const void*, size_t> freed_;
  std::vector<std::string> faults_;
  size_t allocations_ = 0;
  int refuse_ = 0;
  std::function<void()> callBack_;
};

}  // namespace hostcli
