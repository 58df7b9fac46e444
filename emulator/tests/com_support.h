// The host's COM path for the emulator tests: registers the server next to
// the test (its DllRegisterServer, as regsvr32 does), creates add-in objects
// from "AddIn.a_emulpos83" and calls them with safe arrays of variants.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "addin_object.h"
#include "com_component.h"
#include "host_fp_state.h"
#include "ole_args.h"
#include "paths.h"
#include "platform.h"

namespace emulator::testing {

inline std::u16string LibraryPath() { return host::FromUtf8(hostcli::ExecutableFolder()) + u"a_emulpos83.dll"; }

// Calls one export of the emulator library by name.
inline HRESULT CallServerExport(const char* name) {
  HMODULE module = LoadLibraryW(platform::AsWide(LibraryPath()));
  if (!module) return E_FAIL;
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  const HRESULT hr = fn ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

struct Outcome {
  HRESULT hr = E_FAIL;
  OleValue result;
  std::vector<OleValue> params;
  // True, as a Boolean or as the older host's integer 1.
  bool ok() const {
    return hr == S_OK && ((result.type() == VT_BOOL && result.get().boolVal != 0) ||
                          (result.type() == VT_I4 && result.get().lVal == 1));
  }
};

// One add-in object created by the host stand-in's COM path (register the
// server, create from "AddIn.a_emulpos83"); calls go straight through its
// ILanguageExtender so that tests see the variants exactly.
class AddIn {
 public:
  AddIn() {
    std::string error;
    const std::string folder = hostcli::ExecutableFolder();
    component_ = hostcli::OpenComAddIn(folder + "a_emulpos83.dll", u"AddIn.a_emulpos83", &error);
    EXPECT_NE(component_, nullptr) << error;
    if (component_) {
      init_ = component_->initDone();
      ext_ = static_cast<ILanguageExtenderEx*>(component_->extender());
    }
  }
  AddIn(const AddIn&) = delete;
  AddIn& operator=(const AddIn&) = delete;

  IInitDone* init() { return init_; }
  ILanguageExtenderEx* ext() { return ext_; }
  hostcli::ComComponent& component() { return *component_; }

  HRESULT Init() {
    component_->Init();
    return component_->lastResult();
  }
  void Done() { component_->Done(); }

  LONG Find(const std::u16string& name) {
    BSTR b = MakeBstr(name);
    LONG index = -2;
    ext_->FindMethod(b, &index);
    SysFreeString(b);
    return index;
  }

  Outcome CallIndex(LONG index, const std::vector<OleValue>& args) {
    ParamArray array(args);
    Outcome o;
    o.hr = ext_->CallAsFunc(index, o.result.put(), array.address());
    for (LONG i = 0; i < static_cast<LONG>(args.size()); ++i) o.params.push_back(array.at(i));
    return o;
  }

  Outcome Call(const std::u16string& name, const std::vector<OleValue>& args) {
    const LONG index = Find(name);
    EXPECT_GE(index, 0) << host::ToUtf8(name);
    return CallIndex(index, args);
  }

  // SetParameter through the host method.
  void Set(const std::u16string& name, const OleValue& value) {
    EXPECT_TRUE(Call(u"SetParameter", {OleValue::Text(name), value}).ok());
  }

 private:
  std::unique_ptr<hostcli::ComComponent> component_;
  IInitDone* init_ = nullptr;
  ILanguageExtenderEx* ext_ = nullptr;
};

// One apartment for the test program, with the server registered.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(CallServerExport("DllRegisterServer"), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
};

// A floating-point state as text, as it reads back, for comparing the state
// a call gave the host back with the one it had.
inline std::string FpStateText(const host::FpControl& state) {
  return hostcli::Describe(hostcli::AsRead(state));
}

inline std::string RegistryText(const std::u16string& key, const char16_t* value) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, platform::AsWide(key), value ? platform::AsWide(value) : nullptr,
                   RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return host::ToUtf8(emulator::platform::FromWide(buf));
}

}  // namespace emulator::testing
