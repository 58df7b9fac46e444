// Helpers of the COM path tests: the host's connection object (an IDispatch
// that may also answer IErrorLog and records every report), owned variants
// and parameter arrays, and a COM pointer owner.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com_addin.h"

namespace mposcom::testing {

// The host's connection. With withErrorLog it also answers IErrorLog and
// keeps a copy of each report; otherwise it answers IDispatch only.
class TestConnection final : public IDispatch, public IErrorLog {
 public:
  struct Report {
    std::u16string property;
    unsigned short code;
    std::u16string source;
    std::u16string description;
    SCODE scode;
  };
  explicit TestConnection(bool withErrorLog) : withErrorLog_(withErrorLog) {}

  HRESULT QueryInterface(REFIID iid, void** iface) override {
    if (iface == nullptr) return E_POINTER;
    *iface = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) *iface = static_cast<IDispatch*>(this);
    else if (withErrorLog_ && IsEqualIID(iid, IID_IErrorLog)) *iface = static_cast<IErrorLog*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }  // lives on the test's stack
  HRESULT GetTypeInfoCount(unsigned int* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(unsigned int, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, unsigned int, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned int*) override {
    return E_NOTIMPL;
  }
  HRESULT AddError(LPCOLESTR property, EXCEPINFO* info) override {
    reports.push_back({property ? property : u"", info->wCode,
                       std::u16string(info->bstrSource, SysStringLen(info->bstrSource)),
                       std::u16string(info->bstrDescription, SysStringLen(info->bstrDescription)), info->scode});
    otherFieldsEmpty = otherFieldsEmpty && info->bstrHelpFile == nullptr && info->dwHelpContext == 0 &&
                       info->pvReserved == nullptr && info->pfnDeferredFillIn == nullptr && info->wReserved == 0;
    return S_OK;
  }

  std::atomic<ULONG> references{0};
  std::vector<Report> reports;
  bool otherFieldsEmpty = true;

 private:
  bool withErrorLog_;
};

// A variant that clears itself.
struct Var : VARIANT {
  Var() { VariantInit(this); }
  ~Var() { VariantClear(this); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  static void Text(VARIANT* v, std::u16string_view text) {
    VariantInit(v);
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocStringLen(text.data(), static_cast<unsigned int>(text.size()));
  }
  std::u16string text() const { return vt == VT_BSTR ? std::u16string(bstrVal, SysStringLen(bstrVal)) : u""; }
};

// A host's parameter array (lower bound 0), destroyed with its values.
class Params {
 public:
  explicit Params(ULONG count) : array_(SafeArrayCreateVector(VT_VARIANT, 0, count)) {}
  ~Params() { SafeArrayDestroy(array_); }
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  SAFEARRAY** get() { return &array_; }
  VARIANT& operator[](LONG i) { return static_cast<VARIANT*>(array_->pvData)[i]; }
  void SetText(LONG i, std::u16string_view text) {
    VariantClear(&(*this)[i]);
    Var::Text(&(*this)[i], text);
  }
  void SetI4(LONG i, LONG value) {
    VariantClear(&(*this)[i]);
    (*this)[i].vt = VT_I4;
    (*this)[i].lVal = value;
  }
  std::u16string Text(LONG i) {
    VARIANT& v = (*this)[i];
    return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"";
  }

 private:
  SAFEARRAY* array_;
};

// Owns one interface reference.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace mposcom::testing
