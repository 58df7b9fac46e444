// What every driver test shares: the driver reached through the host
// stand-in, a registry stand-in holding the .NET Framework keys, the kit
// stand-in's scenario and call log in a temporary folder, and helpers to
// call contract methods and read the error state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "native_component.h"

namespace mpos_test {

using hostcli::Value;

// Text values in UTF-8 for readable assertions.
std::string U8(const std::u16string& text);
Value T(const std::string& utf8);

class DriverTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // A component of the driver; initialised unless told otherwise.
  std::unique_ptr<hostcli::NativeComponent> Open(bool init = true);

  // The registry: a .NET Framework key with this version (or none at all).
  void WriteFramework(const std::string& version, const std::string& install = "1");
  void RemoveRegistry();

  // The kit stand-in's scenario (lines "Key=Value").
  void WriteScenario(const std::string& text);
  // Lines the kit stand-in logged since the last call; the log is emptied.
  std::vector<std::string> TakeLog();
  // Calls of one export in the lines, e.g. "StartPayment".
  static std::vector<std::string> CallsOf(const std::vector<std::string>& log, const std::string& name);

  // Removes the kit files and the marker from the executable's folder.
  static void RemoveKitFiles();
  static std::string KitFolder();

  // Sets the settings that Open needs (e-mail, password, reader type, port).
  void Configure(hostcli::Component& c);
  // Configures and opens; the device ID.
  std::string OpenDevice(hostcli::Component& c);

  std::string folder_;  // temporary folder of this test
};

// The method's boolean result (and that CallAsFunc answered true).
bool CallOk(hostcli::Component& c, const std::string& method, const std::vector<Value>& args = {});
hostcli::CallOutcome CallFull(hostcli::Component& c, const std::string& method,
                              const std::vector<Value>& args = {});
// GetLastError: code and text.
std::pair<int, std::string> LastError(hostcli::Component& c);
// The seven card-operation arguments.
std::vector<Value> CardArgs(const std::string& deviceId, double amount, const std::string& rrn = "");

}  // namespace mpos_test
