// Test fixture of the gateway driver; see gateway_fixture.h.
#include "gateway_fixture.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host_fp_state.h"
#include "paths.h"
#include "holvex/escaped_text.h"

namespace gateway_test {

// Entries are listed with FindFirstFileA/FindNextFileA; subfolders are emptied by recursion before
// the folder itself is removed, because RemoveDirectoryW fails on a folder that still holds
// anything.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      // Without this skip the walk would recurse into the folder itself and its parent.
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(hostcli::NativePath(path).c_str());
    } while (FindNextFileA(h, &entry));
    FindClose(h);
  }
  // Runs even when nothing could be listed; on an absent folder the removal fails, and that result
  // is ignored.
  RemoveDirectoryW(hostcli::NativePath(folder).c_str());
}

void MakeFolders(const std::string& folder) {
  // The search starts at index 3 to pass the drive's own separator: for "C:\VZT\a" the separators
  // found are at 6 only, so "C:\VZT" is made here and "C:\VZT\a" below. Folders that already exist
  // make CreateDirectoryW fail, which is ignored.
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
    CreateDirectoryW(hostcli::NativePath(folder.substr(0, at)).c_str(), nullptr);
  CreateDirectoryW(hostcli::NativePath(folder).c_str(), nullptr);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  return CopyFileW(hostcli::NativePath(from).c_str(), hostcli::NativePath(to).c_str(), FALSE) != 0;
}

std::string BinFolder() { return hostcli::ExecutableFolder(); }
std::string StandInPath() { return BinFolder() + "holvexssl.dll"; }
std::string ConfigPath() { return BinFolder() + "holvex.cfg"; }

std::string Cp1251(const std::string& utf8) {
  // Converts in two passes through UTF-16, each first asking for the size; an empty input gives 0
  // at both size queries and so an empty result.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  const int m = WideCharToMultiByte(1251, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(m, '\0');
  WideCharToMultiByte(1251, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

void GatewayTest::SetUp() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps test processes running side by side from sharing a scenario or a log;
  // GetTempPathW's result already ends in a backslash.
  const std::string stem = hostcli::ToUtf8(reinterpret_cast<const char16_t*>(temp)) + "gateway-test-" +
                           std::to_string(GetCurrentProcessId());
  scenarioPath_ = stem + ".scenario";
  logPath_ = stem + ".log";
  SetEnvironmentVariableW(L"HOLVEX_SIM_SCENARIO", hostcli::NativePath(scenarioPath_).c_str());
  SetEnvironmentVariableW(L"HOLVEX_SIM_LOG", hostcli::NativePath(logPath_).c_str());
  // Starts from an empty scenario, so nothing a previous test wrote stays in force.
  Scenario("");
  ClearLog();
  // Cleared before Create, whose module search runs at creation.
  RemoveTree("C:\\VZT");  // nothing left from elsewhere decides a search
}

void GatewayTest::TearDown() {
  // Done runs before the component is destroyed; the installed folders and C:\VZT are then removed
  // whatever the test left there.
  if (component_) {
    component_->Done();
    component_.reset();
  }
  for (const std::string& folder : installed_) RemoveTree(folder);
  RemoveTree("C:\\VZT");
  DeleteFileW(hostcli::NativePath(scenarioPath_).c_str());
  DeleteFileW(hostcli::NativePath(logPath_).c_str());
}

void GatewayTest::Scenario(const std::string& text) {
  // Truncates, so each call replaces the whole scenario; binary mode keeps "\n" as a single LF.
  std::ofstream(hostcli::NativePath(scenarioPath_).c_str(), std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::vector<std::string>> GatewayTest::Log() {
  // A missing log file gives an empty result: the stream fails and getline never succeeds.
  std::ifstream in(hostcli::NativePath(logPath_).c_str(), std::ios::binary);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;  // every call has at least its name
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(holvex_sim::Unescape(field));
    lines.push_back(fields);
  }
  return lines;
}

std::vector<std::vector<std::string>> GatewayTest::Calls(const std::string& function) {
  std::vector<std::vector<std::string>> out;
  for (const auto& l : Log())
    if (!l.empty() && l[0] == function) out.emplace_back(l.begin() + 1, l.end());
  return out;
}

std::vector<std::string> GatewayTest::CallNames() {
  std::vector<std::string> out;
  for (const auto& l : Log())
    if (!l.empty()) out.push_back(l[0]);
  return out;
}

std::vector<std::string> GatewayTest::Requests() {
  std::vector<std::string> out;
  // The request text is field 2 after the name (field 1 is the protocol, see Protocols); calls
  // logged with fewer fields are skipped.
  for (const auto& c : Calls("hxAuthRequest"))
    if (c.size() >= 3) out.push_back(c[2]);
  return out;
}

std::vector<std::string> GatewayTest::Protocols() {
  std::vector<std::string> out;
  for (const auto& c : Calls("hxAuthRequest"))
    if (c.size() >= 3) out.push_back(c[1]);
  return out;
}

bool GatewayTest::LogHas(const std::string& function, const std::string& field) {
  for (const auto& c : Calls(function))
    for (const std::string& f : c)
      if (f == field) return true;
  return false;
}

void GatewayTest::ClearLog() { DeleteFileW(hostcli::NativePath(logPath_).c_str()); }

void GatewayTest::Create() {
  std::string error;
  component_ = hostcli::NativeComponent::Open(
      BinFolder() + hostcli::LibraryFileName("HolvexNativeAPIZemvo"), u"CHolvexNative", &error);
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  ASSERT_TRUE(component_) << error;
  ASSERT_TRUE(component_->Init());
}

void GatewayTest::UseStandIn() {
  ASSERT_TRUE(Set(u"DllFileName", Value::Text(hostcli::FromUtf8(StandInPath()))));
  ASSERT_TRUE(Set(u"CfgFileName", Value::Text(hostcli::FromUtf8(ConfigPath()))));
}

CallOutcome GatewayTest::Call(const std::u16string& method, std::vector<Value> args) {
  return component_->Call(method, args);
}

CallOutcome GatewayTest::Card(const std::u16string& method, Value amount,
                              const std::u16string& receipt, const std::u16string& rrn,
                              const std::u16string& code) {
  // Seven parameters: a device id, the card (written back), the amount, receipt number, RRN,
  // authorisation code and the slip (written back).
  return Call(method, {Value::Text(u"dev"), Value::Text(u""), amount, Value::Text(receipt),
                       Value::Text(rrn), Value::Text(code), Value::Text(u"")});
}

bool GatewayTest::Set(const std::u16string& name, Value value) {
  const CallOutcome r = Call(u"SetParameter", {Value::Text(name), value});
  return r.called && r.result.boolean;
}

CallOutcome GatewayTest::CallRecords(long method, std::vector<HostVariant> records,
                                     const host::FpControl* hostState, host::FpControl* after) {
  // The copy keeps the test's own text pointers, so takeBack frees only texts the driver put in: a
  // wide text whose pointer or type changed. The result has no "before", so any wide text in it is
  // freed.
  const std::vector<HostVariant> given = records;
  HostVariant result;
  host::SetEmpty(&result);
  auto* extender = static_cast<ILanguageExtenderBase*>(component_->raw());
  CallOutcome outcome;
  const auto call = [&] {
    outcome.called = extender->CallAsFunc(method, &result, records.data(),
                                          static_cast<HostLong>(records.size()));
  };
  if (hostState != nullptr)
    *after = hostcli::UnderHostFpState(*hostState, call);
  else
    call();
  auto takeBack = [&](HostVariant& record, const HostVariant* before) {
    const bool written = record.vt == VariantWideText &&
                         (before == nullptr || before->vt != VariantWideText ||
                          before->wideText.text != record.wideText.text);
    if (written) component_->memory().FreeBlock(reinterpret_cast<void**>(&record.wideText.text));
  };
  for (size_t i = 0; i < records.size(); ++i) {
    // Each value is read back before its text is freed.
    outcome.params.push_back(Value::FromHost(records[i]));
    takeBack(records[i], &given[i]);
  }
  outcome.result = Value::FromHost(result);
  takeBack(result, nullptr);
  return outcome;
}

int64_t GatewayTest::LastError(std::u16string* text) {
  const CallOutcome r = Call(u"GetLastError", {Value::Text(u"")});
  EXPECT_TRUE(r.called);
  // The text comes from the first written-back parameter, only when the call returned one; on a
  // failed call the code is still returned after the expectation fails.
  if (text && !r.params.empty()) *text = r.params[0].text;
  return r.result.integer;
}

void GatewayTest::Install(const std::string& folder, const std::string& cfgFolder) {
  MakeFolders(folder);
  ASSERT_TRUE(CopyFileTo(StandInPath(), folder + "\\holvexssl.dll")) << folder;
  if (!cfgFolder.empty()) {
    MakeFolders(cfgFolder);
    ASSERT_TRUE(CopyFileTo(ConfigPath(), cfgFolder + "\\holvex.cfg")) << cfgFolder;
  }
  // Only the module folder is recorded; a config folder outside it is removed only by the C:\VZT
  // clean-up.
  installed_.push_back(folder);
}

}  // namespace gateway_test
