// The host's native component interfaces: what a component implements
// (IInitDoneBase, ILanguageExtenderBase, LocaleBase = IComponentBase) and the
// two host objects handed to it (IAddInDefBase, IMemoryManager). Slot order
// is the binary contract; tests call every slot by its index.
#pragma once

#include <cstdint>

#include "host_types.h"
#include "host_variant.h"

// The host's memory manager: every text handed to the host is a block from it.
class IMemoryManager {
 public:
  HOST_INTERFACE_DESTRUCTOR(IMemoryManager)                                    // 0
  virtual bool HOST_THISCALL AllocateBlock(void** block, uint32_t sizeInBytes) = 0;  // 1
  virtual void HOST_THISCALL FreeBlock(void** block) = 0;                      // 2
};

// The host's connection object (15 slots). Components call only ReportError
// and SetEventQueueDepth; the other slots are declared so the table is whole.
class IAddInDefBase {
 public:
  HOST_INTERFACE_DESTRUCTOR(IAddInDefBase)                                      // 0
  virtual bool HOST_THISCALL ReportError(unsigned short code, const HostChar* source,
                                         const HostChar* description,
                                         HostLong statusCode) = 0;              // 1
  virtual bool HOST_THISCALL Slot2() = 0;                                       // 2
  virtual bool HOST_THISCALL Slot3() = 0;                                       // 3
  virtual bool HOST_THISCALL Slot4() = 0;                                       // 4
  virtual bool HOST_THISCALL SetEventQueueDepth(HostLong depth) = 0;            // 5
  virtual HostLong HOST_THISCALL Slot6() = 0;                                   // 6
  virtual bool HOST_THISCALL Slot7() = 0;                                       // 7
  virtual void HOST_THISCALL Slot8() = 0;                                       // 8
  virtual bool HOST_THISCALL Slot9() = 0;                                       // 9
  virtual void HOST_THISCALL Slot10() = 0;                                      // 10
  virtual HostLong HOST_THISCALL Slot11() = 0;                                  // 11
  virtual bool HOST_THISCALL Slot12() = 0;                                      // 12
  virtual bool HOST_THISCALL Slot13() = 0;                                      // 13
  virtual HostLong HOST_THISCALL Slot14() = 0;                                  // 14
};

class IInitDoneBase {
 public:
  HOST_INTERFACE_DESTRUCTOR(IInitDoneBase)                                      // 0
  virtual bool HOST_THISCALL Init(IAddInDefBase* connection) = 0;                  // 1
  virtual bool HOST_THISCALL AttachMemoryManager(IMemoryManager* memory) = 0;      // 2
  virtual HostLong HOST_THISCALL GetInfo() = 0;                                 // 3
  virtual void HOST_THISCALL Done() = 0;                                        // 4
};

// Property and method numbers are indices from 0; alias 0 asks for the
// English name, alias 1 for the Russian one.
class ILanguageExtenderBase {
 public:
  HOST_INTERFACE_DESTRUCTOR(ILanguageExtenderBase)                              // 0
  virtual bool HOST_THISCALL RegisterExtensionAs(HostChar** extensionName) = 0; // 1
  virtual HostLong HOST_THISCALL GetNProps() = 0;                               // 2
  virtual HostLong HOST_THISCALL FindProp(const HostChar* name) = 0;            // 3
  virtual const HostChar* HOST_THISCALL GetPropName(HostLong prop, HostLong alias) = 0;  // 4
  virtual bool HOST_THISCALL GetPropVal(HostLong prop, HostVariant* value) = 0;          // 5
  virtual bool HOST_THISCALL SetPropVal(HostLong prop, HostVariant* value) = 0;          // 6
  virtual bool HOST_THISCALL IsPropReadable(HostLong prop) = 0;                 // 7
  virtual bool HOST_THISCALL IsPropWritable(HostLong prop) = 0;                 // 8
  virtual HostLong HOST_THISCALL GetNMethods() = 0;                             // 9
  virtual HostLong HOST_THISCALL FindMethod(const HostChar* name) = 0;          // 10
  virtual const HostChar* HOST_THISCALL GetMethodName(HostLong method, HostLong alias) = 0;  // 11
  virtual HostLong HOST_THISCALL GetNParams(HostLong method) = 0;              // 12
  virtual bool HOST_THISCALL GetParamDefValue(HostLong method, HostLong param,
                                              HostVariant* value) = 0;          // 13
  virtual bool HOST_THISCALL HasRetVal(HostLong method) = 0;                    // 14
  virtual bool HOST_THISCALL CallAsProc(HostLong method, HostVariant* params,
                                        HostLong count) = 0;                    // 15
  virtual bool HOST_THISCALL CallAsFunc(HostLong method, HostVariant* result,
                                        HostVariant* params, HostLong count) = 0;  // 16
};

class LocaleBase {
 public:
  HOST_INTERFACE_DESTRUCTOR(LocaleBase)                                         // 0
  virtual void HOST_THISCALL SetLocale(const HostChar* locale) = 0;             // 1
};

// The pointer the host receives and uses for everything.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
 public:
#if !defined(_WIN32)
  ~IComponentBase() override = default;
#else
 protected:
  ~IComponentBase() = default;
 public:
#endif
};

namespace host {

// Deletes a component through slot 0 of its first interface, as the host
// does (DestroyObject uses this).
inline void DeleteComponent(IComponentBase* component) {
#if defined(_WIN32)
  static_cast<IInitDoneBase*>(component)->HostDeletingDestructor(1u);
#else
  delete component;
#endif
}

}  // namespace host
