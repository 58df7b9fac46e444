// The emulator's registry of driver classes by name: the add-in object
// creates its driver from the class name "TDriver" at Init.
#pragma once

#include <memory>
#include <string>

#include "base_driver.h"

namespace emulator {

using DriverFactory = std::unique_ptr<TBaseDriver> (*)();

// Registers (or replaces) the factory of a class name (compared ignoring case).
void RegisterDriverClass(const std::u16string& className, DriverFactory factory);
// A new driver of that class, fully created (tables filled); null when unknown.
std::unique_ptr<TBaseDriver> CreateDriverByClassName(const std::u16string& className);

// Makes one driver class and runs the second half of its construction.
template <class T>
std::unique_ptr<TBaseDriver> MakeDriver() {
  std::unique_ptr<TBaseDriver> driver = std::make_unique<T>();
  driver->Create();
  return driver;
}

}  // namespace emulator
