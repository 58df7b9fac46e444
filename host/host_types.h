// Basic types of the host contract: the host's text unit, its integer and the
// calling-convention and destructor-slot macros that make our interface
// tables match what a host built by each platform's own compiler expects.
#pragma once

#include <cstdint>

// Texts cross the boundary as 16-bit units ending in a zero unit.
using HostChar = char16_t;

// The contract's "long" is the platform's C long: 32 bits on Windows (both
// widths), 64 bits on Linux x86_64 where a Linux host declares it the same way.
using HostLong = long;

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_THISCALL __thiscall
#else
#define HOST_THISCALL
#endif

// Slot 0 of every interface table. A Windows host's compiler gives a virtual
// destructor one table entry (a deleting destructor with a flags argument);
// g++ would give it two and shift every later slot, so on Windows the slot is
// declared as that single entry. On Linux the host is built by g++ and the
// ordinary virtual destructor is the real layout.
#if defined(_WIN32)
#define HOST_INTERFACE_DESTRUCTOR(Interface) \
  virtual void* HOST_THISCALL HostDeletingDestructor(unsigned int flags) = 0; \
 protected:                                                                  \
  ~Interface() = default;                                                    \
 public:
#else
#define HOST_INTERFACE_DESTRUCTOR(Interface) virtual ~Interface() = default;
#endif

// Put inside the most-derived (final) class that implements host interfaces:
// fills slot 0 so that the host's "delete through slot 0" destroys it.
#if defined(_WIN32)
#define HOST_IMPLEMENT_DESTRUCTOR_SLOT(Class)                                 \
  void* HOST_THISCALL HostDeletingDestructor(unsigned int flags) override {  \
    this->~Class();                                                          \
    if (flags & 1u) ::operator delete(this);                                 \
    return this;                                                             \
  }
#else
#define HOST_IMPLEMENT_DESTRUCTOR_SLOT(Class)
#endif

// The three native exports and the COM server exports are C functions under
// their plain names.
#if defined(_WIN32)
#define HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
