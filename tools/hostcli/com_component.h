// The stand-in host's COM path: creates a COM add-in and talks to it through
// IInitDone and ILanguageExtender with safe arrays of variants, handing it a
// connection object of its own. Windows: registers the in-process server and
// creates the add-in from its programmatic identifier. Linux: goes through
// the server's exports and the registry stand-in (ZEMVO_REGISTRY).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com_addin.h"
#include "component.h"
#include "dynamic_library.h"

namespace hostcli {

// The host's connection object: a dispatch object that also offers the
// event queue, the window support and the error log.
class ComConnection final : public IDispatch {
 public:
  struct Error {
    unsigned short code;
    std::u16string source;
    std::u16string description;
    std::u16string property;
  };
  // Without an error log the connection answers E_NOINTERFACE for it.
  explicit ComConnection(bool offersErrorLog = true);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(unsigned int* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(unsigned int, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, unsigned int, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   unsigned int*) override;

  std::vector<Error> errors;
  ErrorListener listener;  // told of each error as it is added
  std::vector<LONG> queueDepths;
  // References the component holds on the connection and its parts.
  long references() const { return references_; }

 private:
  class EventQueue;
  class Windows;
  class ErrorLog;
  bool offersErrorLog_;
  long references_ = 0;
  std::unique_ptr<EventQueue> events_;
  std::unique_ptr<Windows> windows_;
  std::unique_ptr<ErrorLog> errorLog_;
};

class ComComponent : public Component {
 public:
  ~ComComponent() override;

  bool Init() override;
  std::string Info() override;
  std::u16string ExtensionName() override;
  long MethodCount() override;
  long PropCount() override;
  long FindMethod(const std::u16string& name) override;
  long FindProp(const std::u16string& name) override;
  std::u16string MethodName(long method, long alias) override;
  std::u16string PropName(long prop, long alias) override;
  long ParamCount(long method) override;
  bool HasRetVal(long method) override;
  bool IsPropReadable(long prop) override;
  bool IsPropWritable(long prop) override;
  CallOutcome CallAsFunc(long method, const std::vector<Value>& args) override;
  CallOutcome CallAsProc(long method, const std::vector<Value>& args) override;
  bool GetPropVal(long prop, Value* out) override;
  bool SetPropVal(long prop, const Value& value) override;
  // ILocale when the component offers it; otherwise nothing (as the host).
  void SetLocale(const std::u16string& locale) override;
  void Done() override;
  void ListenForErrors(ErrorListener listener) override { connection_->listener = std::move(listener); }

  IUnknown* unknown() const { return unknown_; }
  IInitDone* initDone() const { return initDone_; }
  ILanguageExtender* extender() const { return extender_; }
  ComConnection& connection() { return *connection_; }
  // The HRESULT of the last interface operation.
  HRESULT lastResult() const { return last_; }

  // Takes ownership of a created object (one reference on `object`).
  static std::unique_ptr<ComComponent> Adopt(IUnknown* object, DynamicLibrary library, std::string* error,
                                             bool offersErrorLog = true);

 private:
  ComComponent() = default;
  CallOutcome Invoke(long method, const std::vector<Value>& args, bool withResult);

  DynamicLibrary library_;  // released last: the objects' code lives in it
  std::unique_ptr<ComConnection> connection_;
  IUnknown* unknown_ = nullptr;
  IInitDone* initDone_ = nullptr;
  ILanguageExtender* extender_ = nullptr;
  HRESULT last_ = S_OK;
  bool done_ = false;
};

// Registers the server (DllRegisterServer) and creates the add-in from its
// programmatic identifier (or a "{CLSID}" text). Null with *error on failure.
std::unique_ptr<Component> OpenComComponent(const std::string& libraryPath, const std::u16string& progId,
                                            std::string* error);
std::unique_ptr<ComComponent> OpenComAddIn(const std::string& libraryPath, const std::u16string& progId,
                                           std::string* error, bool offersErrorLog = true);

// Calls one of the server's entry points without arguments
// (DllRegisterServer, DllUnregisterServer); false with *error naming what
// failed.
bool CallServerEntry(const DynamicLibrary& library, const char* name, const std::string& path,
                     std::string* error);
// What a failed registration may lack on this platform, as a text to add
// to the error (Linux: the registry stand-in's variable); empty when nothing.
std::string RegistrationHint();
// The HRESULT as the platform prints it ("0x80004005").
std::string HresultText(HRESULT hr);

// Calls the server's DllUnregisterServer; false with *error on failure.
bool UnregisterComServer(const std::string& libraryPath, std::string* error);

// Script values to variants and back. A Value whose rawType is VT_I2 or
// VT_R4 travels as that type.
void ValueToVariant(const Value& value, VARIANT* out);
Value VariantToValue(const VARIANT& v);

}  // namespace hostcli
