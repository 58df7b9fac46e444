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
#include "ole_args.h"
#include "paths.h"

namespace emulator::testing {

inline std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

inline std::wstring LibraryPath() {
  const std::string folder = hostcli::ExecutableFolder();
  return std::wstring(folder.begin(), folder.end()) + L"a_emulpos83.dll";
}

// Calls one export of the emulator library by name.
inline HRESULT CallServerExport(const char* name) {
  HMODULE module = LoadLibraryW(LibraryPath().c_str());
  if (!module) return E_FAIL;
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  const HRESULT hr = fn ? fn() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

// The host's connection object: IDispatch with IAsyncEvent and IExtWndsSupport.
class FakeConnection final : public IDispatch, public IAsyncEvent, public IExtWndsSupport {
 public:
  std::atomic<long> depth{-1};
  std::atomic<long> refs{1};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) *object = static_cast<IDispatch*>(this);
    else if (IsEqualIID(riid, IID_IAsyncEvent)) *object = static_cast<IAsyncEvent*>(this);
    else if (IsEqualIID(riid, IID_IExtWndsSupport)) *object = static_cast<IExtWndsSupport*>(this);
    else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetEventQueueDepth(LONG d) override {
    depth = d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AsyncEventSlot2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RaiseExternalEvent(BSTR, BSTR, BSTR, LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AsyncEventSlot4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot3() override { return E_NOTIMPL; }
};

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

// One add-in object created as the host creates it.
class AddIn {
 public:
  AddIn() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"AddIn.a_emulpos83", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitDone,
                               reinterpret_cast<void**>(&init_)),
              S_OK);
    if (init_)
      init_->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&ext_));
  }
  ~AddIn() {
    if (initialised_) init_->Done();
    if (ext_) ext_->Release();
    if (init_) init_->Release();
  }
  AddIn(const AddIn&) = delete;
  AddIn& operator=(const AddIn&) = delete;

  IInitDone* init() { return init_; }
  ILanguageExtenderEx* ext() { return ext_; }

  HRESULT Init() {
    initialised_ = true;
    return init_->Init(static_cast<IDispatch*>(&connection));
  }
  void Done() {
    initialised_ = false;
    init_->Done();
  }

  LONG Find(const std::u16string& name) {
    BSTR b = SysAllocString(W(name).c_str());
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
    EXPECT_GE(index, 0) << WideToUtf8(name);
    return CallIndex(index, args);
  }

  // SetParameter through the host method.
  void Set(const std::u16string& name, const OleValue& value) {
    EXPECT_TRUE(Call(u"SetParameter", {OleValue::Text(name), value}).ok());
  }

  FakeConnection connection;

 private:
  IInitDone* init_ = nullptr;
  ILanguageExtenderEx* ext_ = nullptr;
  bool initialised_ = false;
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

inline std::string RegistryText(const std::wstring& key, const wchar_t* value) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return "<missing>";
  return WideToUtf8(std::u16string(reinterpret_cast<const char16_t*>(buf)));
}

}  // namespace emulator::testing
