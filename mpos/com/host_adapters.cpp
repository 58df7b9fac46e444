// The wrapper's stand-ins for the host's memory manager and connection.
#include "host_adapters.h"

#include <cstdlib>

namespace mposcom {

MemoryManager::~MemoryManager() {
  for (const void* block : live_) std::free(const_cast<void*>(block));
}

bool MemoryManager::AllocateBlock(void** block, uint32_t sizeInBytes) {
  if (block == nullptr) return false;
  *block = std::malloc(sizeInBytes ? sizeInBytes : 1);
  if (*block == nullptr) return false;
  try {
    live_.insert(*block);
  } catch (...) {
    std::free(*block);
    *block = nullptr;
    return false;
  }
  return true;
}

void MemoryManager::FreeBlock(void** block) {
  if (block == nullptr) return;
  Release(*block);
  *block = nullptr;
}

void MemoryManager::Release(const void* block) {
  if (block == nullptr || live_.erase(block) == 0) return;
  std::free(const_cast<void*>(block));
}

void AddInIface::SetErrorLog(IErrorLog* log) {
  // Each call hands over a reference of its own, also for the log held now.
  if (errorLog_ != nullptr) errorLog_->Release();
  errorLog_ = log;
}

bool AddInIface::ReportError(unsigned short code, const HostChar* source, const HostChar* description,
                             HostLong /*statusCode*/) {
  if (errorLog_ == nullptr) return false;
  EXCEPINFO info{};
  info.wCode = code;
  info.bstrSource = SysAllocString(source ? source : u"");
  info.bstrDescription = SysAllocString(description ? description : u"");
  info.scode = 0;
  BSTR property = SysAllocString(u"");
  // The record and its strings stay ours: the log copies what it keeps.
  errorLog_->AddError(property, &info);
  SysFreeString(property);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  return true;
}

}  // namespace mposcom
