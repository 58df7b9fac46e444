// Registry of driver classes by name (one process-wide table).
#include "class_registry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace emulator {
namespace {

struct Entry {
  std::u16string name;
  DriverFactory factory;
};

// Function-local statics are built on first use, thread-safely, so registration from another
// static initialiser finds them ready.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

void RegisterDriverClass(const std::u16string& className, DriverFactory factory) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (Entry& e : Registry()) {
    // Names match ignoring case, so registering "tdriver" replaces the "TDriver" factory and the
    // table keeps one entry per name.
    if (EqualIgnoringCase(e.name, className)) {
      e.factory = factory;
      return;
    }
  }
  Registry().push_back({className, factory});
}

std::unique_ptr<TBaseDriver> CreateDriverByClassName(const std::u16string& className) {
  DriverFactory factory = nullptr;
  {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const Entry& e : Registry())
      if (EqualIgnoringCase(e.name, className)) factory = e.factory;
  }
  // The factory runs after the lock is released, so a factory may itself use the registry without
  // deadlocking.
  return factory ? factory() : nullptr;
}

}  // namespace emulator
