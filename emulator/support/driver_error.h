// The failures the driver's operations raise: their texts reach the host's
// error answer and, with dialogs on, the error box. Declared here so that the
// platform layer (settings files, current folder) raises them too.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace emulator {

// A failure raised inside a host method; its text reaches the error box.
class DriverError : public std::exception {
 public:
  explicit DriverError(std::u16string message) : message_(std::move(message)) {}
  const std::u16string& message() const { return message_; }
  const char* what() const noexcept override { return "emulator driver error"; }

 private:
  std::u16string message_;
};

// A value that does not convert to the type asked for.
class ConversionError : public DriverError {
 public:
  using DriverError::DriverError;
};

// A file that cannot be read or written (the settings file, the debug log).
class InOutError : public DriverError {
 public:
  using DriverError::DriverError;
};

}  // namespace emulator
