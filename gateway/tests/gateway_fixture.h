// Test fixture of the gateway driver under Wine: binds the driver through
// the stand-in host, writes the holvexssl.dll stand-in's scenario, reads its
// call log, and installs copies of the stand-in under the module's install
// folders (C:\VZT), removing them again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fp_environment.h"
#include "host_variant.h"
#include "native_component.h"
#include "value.h"

namespace gateway_test {

using hostcli::CallOutcome;
using hostcli::Value;

// Recursively removes a folder (files and subfolders); quiet when absent.
void RemoveTree(const std::string& folder);
// Creates a folder and its parents.
void MakeFolders(const std::string& folder);
bool CopyFileTo(const std::string& from, const std::string& to);
std::string BinFolder();          // ExecutableFolder(), with a trailing '\'
std::string StandInPath();        // the stand-in holvexssl.dll next to the tests
std::string ConfigPath();         // holvex.cfg next to the tests

// UTF-8 -> Windows-1251 bytes, for scenario texts the module answers with.
std::string Cp1251(const std::string& utf8);

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the scenario (lines of key=value).
  void Scenario(const std::string& text);
  // The stand-in's log: one vector of fields per call, the function's name
  // first, each field unescaped.
  std::vector<std::vector<std::string>> Log();
  // The calls of one function: their fields after the name, in order.
  std::vector<std::vector<std::string>> Calls(const std::string& function);
  // The names of the functions called, in order.
  std::vector<std::string> CallNames();
  // Requests sent: the request text of every hxAuthRequest, in order.
  std::vector<std::string> Requests();
  // Protocol numbers of every hxAuthRequest, in order.
  std::vector<std::string> Protocols();
  bool LogHas(const std::string& function, const std::string& field);
  void ClearLog();

  // Creates the component (LocateModule runs now) and calls Init.
  void Create();
  // Points the module settings at the stand-in next to the tests.
  void UseStandIn();
  CallOutcome Call(const std::u16string& method, std::vector<Value> args);
  // A card operation with amount and receipt number, RRN, auth code.
  CallOutcome Card(const std::u16string& method, Value amount, const std::u16string& receipt = u"",
                   const std::u16string& rrn = u"", const std::u16string& code = u"");
  bool Set(const std::u16string& name, Value value);
  // CallAsFunc with records the test built itself (type codes the stand-in
  // host's values do not make: narrow texts, 64-bit integers, a signalling
  // NaN kept as it is); texts the driver wrote are read back and handed back
  // to the memory manager. With hostState, the slot call alone runs under
  // that floating-point state (host_fp_state.h) and *after receives the
  // state it left.
  CallOutcome CallRecords(long method, std::vector<HostVariant> records,
                          const host::FpControl* hostState = nullptr,
                          host::FpControl* after = nullptr);
  // GetLastError: the code, and the text through *text.
  int64_t LastError(std::u16string* text = nullptr);

  // Installs the stand-in as <folder>\holvexssl.dll and, when cfgFolder is
  // not empty, holvex.cfg there. Folders are removed at TearDown.
  void Install(const std::string& folder, const std::string& cfgFolder);

  std::unique_ptr<hostcli::NativeComponent> component_;
  std::string scenarioPath_;
  std::string logPath_;
  std::vector<std::string> installed_;
};

}  // namespace gateway_test
