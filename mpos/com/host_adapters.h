// The two host objects that the COM wrapper hands to its driver in the
// host's place: a memory manager for the texts the driver gives back and a
// connection whose one live slot passes error reports to the host's OLE
// error log. Both belong to the wrapper and live as long as its driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "component_base.h"
#include "ole.h"

namespace mposcom {

// Blocks come from the process heap. The manager remembers every block it
// handed out: FreeBlock returns only those (anything else is left alone) and
// whatever the driver never gave back is freed with the manager.
class MemoryManager final : public IMemoryManager {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(MemoryManager)
  MemoryManager() = default;
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  bool HOST_THISCALL AllocateBlock(void** block, uint32_t sizeInBytes) override;
  void HOST_THISCALL FreeBlock(void** block) override;

  // Frees a block that the driver handed over (a text it wrote); a pointer
  // that is not one of ours is ignored.
  void Release(const void* block);
  bool Owns(const void* block) const { return live_.count(block) != 0; }
  size_t LiveBlocks() const { return live_.size(); }

 private:
  std::unordered_set<const void*> live_;
};

// The driver's connection. ReportError becomes IErrorLog::AddError; every
// other slot gives its fixed answer and touches nothing.
class AddInIface final : public IAddInDefBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(AddInIface)
  AddInIface() = default;
  AddInIface(const AddInIface&) = delete;
  AddInIface& operator=(const AddInIface&) = delete;

  // Takes over one reference to the log (null: no log); the reference held
  // before is released, also when it is the same log.
  void SetErrorLog(IErrorLog* log);
  IErrorLog* errorLog() const { return errorLog_; }

  // Reports through the error log and answers true; without a log nothing
  // is reported and the answer is false.
  bool HOST_THISCALL ReportError(unsigned short code, const HostChar* source,
                                 const HostChar* description, HostLong statusCode) override;
  bool HOST_THISCALL Slot2() override { return true; }
  bool HOST_THISCALL Slot3() override { return true; }
  bool HOST_THISCALL Slot4() override { return true; }
  bool HOST_THISCALL SetEventQueueDepth(HostLong) override { return true; }
  HostLong HOST_THISCALL Slot6() override { return 0; }
  bool HOST_THISCALL Slot7() override { return true; }
  void HOST_THISCALL Slot8() override {}
  bool HOST_THISCALL Slot9() override { return true; }
  void HOST_THISCALL Slot10() override {}
  HostLong HOST_THISCALL Slot11() override { return 0; }
  bool HOST_THISCALL Slot12() override { return true; }
  bool HOST_THISCALL Slot13() override { return true; }
  HostLong HOST_THISCALL Slot14() override { return 0; }

 private:
  IErrorLog* errorLog_ = nullptr;
};

}  // namespace mposcom
