// The COM path of the stand-in host, common to both platforms: the host's
// connection object, and a component driven through IInitDone and
// ILanguageExtender with safe arrays of variants.
#include "com_component.h"

#include <cstdio>
#include <cstring>

namespace hostcli {

// ---- connection --------------------------------------------------------

class ComConnection::EventQueue final : public IAsyncEvent {
 public:
  // Tear-off that shares the connection's identity: QueryInterface, AddRef and Release all forward
  // to the owner, so any interface the component gets from here leads back to the same reference
  // count and the same interface table.
  explicit EventQueue(ComConnection* owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return owner_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  // Each requested depth is appended to the owner's queueDepths in call order; no limit is applied
  // and the call always succeeds.
  HRESULT STDMETHODCALLTYPE SetEventQueueDepth(LONG depth) override {
    owner_->queueDepths.push_back(depth);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AsyncEventSlot2() override { return E_NOTIMPL; }
  // External events are accepted and dropped with S_OK, while the two unused slots answer
  // E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE RaiseExternalEvent(BSTR, BSTR, BSTR, LONG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AsyncEventSlot4() override { return E_NOTIMPL; }

 private:
  // Not owned: the connection holds this object through a unique_ptr, so it lives exactly as long
  // as its owner.
  ComConnection* owner_;
};

// Same forwarding tear-off as EventQueue; all three slots answer E_NOTIMPL, so the interface can
// be obtained but offers no window support.
class ComConnection::Windows final : public IExtWndsSupport {
 public:
  explicit Windows(ComConnection* owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return owner_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExtWndsSlot3() override { return E_NOTIMPL; }

 private:
  ComConnection* owner_;
};

namespace {

// Reads up to the first null character, so it also takes plain null-terminated wide strings such
// as the LPCOLESTR property name, which has no length prefix; null gives an empty string.
std::u16string FromBstr(const OLECHAR* text) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (text[n] != 0) ++n;
  return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

// Uses the BSTR length prefix, so embedded nulls are kept; only valid for real BSTRs, and null
// gives an empty string.
std::u16string FromBstrLen(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// The caller owns the returned BSTR and must free it with SysFreeString, or store it in a VARIANT
// that VariantClear later frees.
BSTR ToBstr(const std::u16string& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<unsigned int>(text.size()));
}

}  // namespace

class ComConnection::ErrorLog final : public IErrorLog {
 public:
  explicit ErrorLog(ComConnection* owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return owner_->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  // With null info only the property is recorded and the code stays zero from
  // value-initialization; the entry is appended before the listener is told, so the listener
  // already sees it in errors, and the call always returns S_OK.
  HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR property, EXCEPINFO* info) override {
    Error e{};
    e.property = FromBstr(property);
    if (info != nullptr) {
      e.code = info->wCode;
      e.source = FromBstrLen(info->bstrSource);
      e.description = FromBstrLen(info->bstrDescription);
    }
    owner_->errors.push_back(e);
    if (owner_->listener) owner_->listener({"AddError", e.code, e.source, e.description});
    return S_OK;
  }

 private:
  ComConnection* owner_;
};

// Each tear-off is built once with this as its owner; offersErrorLog only decides whether
// QueryInterface hands out IErrorLog.
ComConnection::ComConnection(bool offersErrorLog)
    : offersErrorLog_(offersErrorLog),
      events_(std::make_unique<EventQueue>(this)),
      windows_(std::make_unique<Windows>(this)),
      errorLog_(std::make_unique<ErrorLog>(this)) {}

// IUnknown and IDispatch both map to the connection itself, the other interfaces to the tear-offs;
// each success adds one reference to the shared count. For example, asking for IErrorLog on a
// connection built with false gives E_NOINTERFACE with *object set to null.
HRESULT ComConnection::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(riid, IID_IAsyncEvent)) {
    *object = static_cast<IAsyncEvent*>(events_.get());
  } else if (IsEqualIID(riid, IID_IExtWndsSupport)) {
    *object = static_cast<IExtWndsSupport*>(windows_.get());
  } else if (IsEqualIID(riid, IID_IErrorLog) && offersErrorLog_) {
    *object = static_cast<IErrorLog*>(errorLog_.get());
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The connection lives as long as the stand-in's component; counting only
// shows whether the component gave back what it took.
ULONG ComConnection::AddRef() { return static_cast<ULONG>(++references_); }
// Neither method deletes the object, since ownership stays with the component's connection_
// pointer.
ULONG ComConnection::Release() { return static_cast<ULONG>(--references_); }
// No type information is offered and the other IDispatch methods answer E_NOTIMPL, so the
// connection cannot be called late-bound.
HRESULT ComConnection::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT ComConnection::GetTypeInfo(unsigned int, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT ComConnection::GetIDsOfNames(REFIID, LPOLESTR*, unsigned int, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT ComConnection::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, unsigned int*) {
  return E_NOTIMPL;
}

// ---- values ------------------------------------------------------------

void ValueToVariant(const Value& value, VARIANT* out) {
  // Initialized first so that kinds with no case below leave the variant as VT_EMPTY.
  VariantInit(out);
  switch (value.kind) {
    case Value::Kind::Text:
      out->vt = VT_BSTR;
      out->bstrVal = ToBstr(value.text);
      break;
    case Value::Kind::Integer:
      // rawType keeps the width a value arrived with: an integer read from a VT_I2 of 5 goes back
      // as VT_I2 5, and any other integer goes back as VT_I4.
      if (value.rawType == VT_I2) {
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(value.integer);
      } else {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(value.integer);
      }
      break;
    case Value::Kind::Float:
      // Same width rule for floats: only values that came in as VT_R4 return as VT_R4.
      if (value.rawType == VT_R4) {
        out->vt = VT_R4;
        out->fltVal = static_cast<float>(value.number);
      } else {
        out->vt = VT_R8;
        out->dblVal = value.number;
      }
      break;
    case Value::Kind::Bool:
      out->vt = VT_BOOL;
      // The platform's true is VARIANT_TRUE (-1), not 1.
      out->boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      break;
  }
}

// rawType is recorded for every type, including unlisted ones, so ValueToVariant can later restore
// the width; VT_UI1 is widened into integer, and unlisted types become Other with their data
// dropped.
Value VariantToValue(const VARIANT& v) {
  Value out;
  out.rawType = v.vt;
  switch (v.vt) {
    // An empty variant leaves the kind at Value's default.
    case VT_EMPTY: break;
    case VT_BSTR:
      out.kind = Value::Kind::Text;
      out.text = FromBstrLen(v.bstrVal);
      break;
    case VT_I2: out.kind = Value::Kind::Integer; out.integer = v.iVal; break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: out.kind = Value::Kind::Integer; out.integer = v.lVal; break;
    case VT_UI1: out.kind = Value::Kind::Integer; out.integer = v.bVal; break;
    case VT_R4: out.kind = Value::Kind::Float; out.number = v.fltVal; break;
    case VT_R8: out.kind = Value::Kind::Float; out.number = v.dblVal; break;
    case VT_BOOL:
      out.kind = Value::Kind::Bool;
      out.boolean = v.boolVal != 0;
      out.integer = v.boolVal;  // the raw value: the platform's -1 or a driver's 1
      break;
    default: out.kind = Value::Kind::Other;
  }
  return out;
}

// ---- component ---------------------------------------------------------

std::unique_ptr<ComComponent> ComComponent::Adopt(IUnknown* object, DynamicLibrary library, std::string* error,
                                                  bool offersErrorLog) {
  // The object's reference goes into unknown_ before any check, so on failure the destroyed
  // ComComponent's destructor releases it together with any interface already obtained.
  std::unique_ptr<ComComponent> c(new ComComponent());
  c->library_ = std::move(library);
  c->connection_ = std::make_unique<ComConnection>(offersErrorLog);
  c->unknown_ = object;
  void* p = nullptr;
  // Both interfaces are required: if either is missing the result is null, with a message in
  // *error when one is given.
  if (FAILED(object->QueryInterface(IID_IInitDone, &p)) || p == nullptr) {
    if (error) *error = "the COM object does not answer IInitDone";
    return nullptr;
  }
  c->initDone_ = static_cast<IInitDone*>(p);
  p = nullptr;
  if (FAILED(object->QueryInterface(IID_ILanguageExtender, &p)) || p == nullptr) {
    if (error) *error = "the COM object does not answer ILanguageExtender";
    return nullptr;
  }
  c->extender_ = static_cast<ILanguageExtender*>(p);
  return c;
}

// Done is called unless it has already run, then the references are released in the reverse order
// of acquisition.
ComComponent::~ComComponent() {
  if (initDone_ && !done_) initDone_->Done();
  if (extender_) extender_->Release();
  if (initDone_) initDone_->Release();
  if (unknown_) unknown_->Release();
}

// The connection is passed as the host object; only S_OK counts as success, and last_ keeps the
// exact HRESULT.
bool ComComponent::Init() {
  last_ = initDone_->Init(connection_.get());
  return last_ == S_OK;
}

std::string ComComponent::Info() {
  // A one-element vector for GetInfo to fill at index 0: a text element comes back as UTF-8, any
  // other value through Show, and a failed read gives an empty string.
  SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  last_ = initDone_->GetInfo(&info);
  std::string out;
  LONG index = 0;
  VARIANT v;
  VariantInit(&v);
  if (info && SUCCEEDED(SafeArrayGetElement(info, &index, &v))) {
    const Value value = VariantToValue(v);
    out = value.kind == Value::Kind::Text ? ToUtf8(value.text) : value.Show();
  }
  // SafeArrayGetElement hands back a copy, which is freed here before the array itself is
  // destroyed.
  VariantClear(&v);
  SafeArrayDestroy(info);
  return out;
}

// The returned name is freed here after copying, and a null name gives an empty string.
std::u16string ComComponent::ExtensionName() {
  BSTR name = nullptr;
  last_ = extender_->RegisterExtensionAs(&name);
  std::u16string out = FromBstrLen(name);
  SysFreeString(name);
  return out;
}

// The count stays 0 when the component fails without writing it; last_ tells whether the call
// succeeded.
long ComComponent::MethodCount() {
  LONG n = 0;
  last_ = extender_->GetNMethods(&n);
  return n;
}

long ComComponent::PropCount() {
  LONG n = 0;
  last_ = extender_->GetNProps(&n);
  return n;
}

// The index stays -1 when the component leaves it untouched; the temporary BSTR is freed after the
// call.
long ComComponent::FindMethod(const std::u16string& name) {
  BSTR text = ToBstr(name);
  LONG index = -1;
  last_ = extender_->FindMethod(text, &index);
  SysFreeString(text);
  return index;
}

long ComComponent::FindProp(const std::u16string& name) {
  BSTR text = ToBstr(name);
  LONG index = -1;
  last_ = extender_->FindProp(text, &index);
  SysFreeString(text);
  return index;
}

// The alias argument selects which of the member's names is returned; the BSTR is freed after
// copying.
std::u16string ComComponent::MethodName(long method, long alias) {
  BSTR name = nullptr;
  last_ = extender_->GetMethodName(static_cast<LONG>(method), static_cast<LONG>(alias), &name);
  std::u16string out = FromBstrLen(name);
  SysFreeString(name);
  return out;
}

std::u16string ComComponent::PropName(long prop, long alias) {
  BSTR name = nullptr;
  last_ = extender_->GetPropName(static_cast<LONG>(prop), static_cast<LONG>(alias), &name);
  std::u16string out = FromBstrLen(name);
  SysFreeString(name);
  return out;
}

long ComComponent::ParamCount(long method) {
  LONG n = 0;
  last_ = extender_->GetNParams(static_cast<LONG>(method), &n);
  return n;
}

// Any nonzero BOOL counts as true.
bool ComComponent::HasRetVal(long method) {
  BOOL flag = 0;
  last_ = extender_->HasRetVal(static_cast<LONG>(method), &flag);
  return flag != 0;
}

bool ComComponent::IsPropReadable(long prop) {
  BOOL flag = 0;
  last_ = extender_->IsPropReadable(static_cast<LONG>(prop), &flag);
  return flag != 0;
}

bool ComComponent::IsPropWritable(long prop) {
  BOOL flag = 0;
  last_ = extender_->IsPropWritable(static_cast<LONG>(prop), &flag);
  return flag != 0;
}

// Builds a zero-based array of the arguments (two arguments fill elements 0 and 1). Each element
// is put as a copy, so the local variant is cleared on every pass. The array is passed by address,
// so every element is read back afterwards into outcome.params and the caller sees values the
// component wrote into them.
CallOutcome ComComponent::Invoke(long method, const std::vector<Value>& args, bool withResult) {
  SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    VARIANT v;
    ValueToVariant(args[i], &v);
    LONG index = static_cast<LONG>(i);
    SafeArrayPutElement(params, &index, &v);
    VariantClear(&v);
  }
  VARIANT result;
  VariantInit(&result);
  last_ = withResult ? extender_->CallAsFunc(static_cast<LONG>(method), &result, &params)
                     : extender_->CallAsProc(static_cast<LONG>(method), &params);
  CallOutcome outcome;
  // Only S_OK counts as called, but the parameters are still read back after a failure.
  outcome.called = last_ == S_OK;
  for (size_t i = 0; i < args.size(); ++i) {
    VARIANT v;
    VariantInit(&v);
    LONG index = static_cast<LONG>(i);
    // If an element cannot be read, v stays VT_EMPTY and yields an empty Value.
    SafeArrayGetElement(params, &index, &v);
    outcome.params.push_back(VariantToValue(v));
    VariantClear(&v);
  }
  if (withResult) outcome.result = VariantToValue(result);
  VariantClear(&result);
  SafeArrayDestroy(params);
  return outcome;
}

CallOutcome ComComponent::CallAsFunc(long method, const std::vector<Value>& args) {
  return Invoke(method, args, true);
}

CallOutcome ComComponent::CallAsProc(long method, const std::vector<Value>& args) {
  return Invoke(method, args, false);
}

// *out is filled even when the call fails, from VT_EMPTY if the component left the variant
// untouched.
bool ComComponent::GetPropVal(long prop, Value* out) {
  VARIANT v;
  VariantInit(&v);
  last_ = extender_->GetPropVal(static_cast<LONG>(prop), &v);
  if (out) *out = VariantToValue(v);
  VariantClear(&v);
  return last_ == S_OK;
}

// The local variant is cleared after the call, whatever the result.
bool ComComponent::SetPropVal(long prop, const Value& value) {
  VARIANT v;
  ValueToVariant(value, &v);
  last_ = extender_->SetPropVal(static_cast<LONG>(prop), &v);
  VariantClear(&v);
  return last_ == S_OK;
}

// ILocale is optional: without it nothing happens and last_ keeps its previous value.
void ComComponent::SetLocale(const std::u16string& locale) {
  void* p = nullptr;
  if (FAILED(unknown_->QueryInterface(IID_ILocale, &p)) || p == nullptr) return;
  auto* localeIface = static_cast<ILocale*>(p);
  BSTR text = ToBstr(locale);
  last_ = localeIface->SetLocale(text);
  SysFreeString(text);
  localeIface->Release();
}

// Repeated calls do nothing, and done_ is set even when Done fails, so the destructor never calls
// it a second time.
void ComComponent::Done() {
  if (done_) return;
  last_ = initDone_->Done();
  done_ = true;
}

// Formats as 0x followed by eight uppercase hex digits, for example E_NOTIMPL as 0x80004001; ten
// characters plus the null fit the buffer.
std::string HresultText(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// Looks up a parameterless export by name and calls it; a success code such as S_FALSE counts as
// success, and a failure message carries the path, the HRESULT text and RegistrationHint's text.
bool CallServerEntry(const DynamicLibrary& library, const char* name, const std::string& path,
                     std::string* error) {
  using ServerEntry = HRESULT(STDAPICALLTYPE*)();
  auto entry = library.Function<ServerEntry>(name);
  if (entry == nullptr) {
    if (error) *error = "library '" + path + "' lacks the export " + name;
    return false;
  }
  const HRESULT hr = entry();
  if (FAILED(hr)) {
    if (error) *error = std::string(name) + " of '" + path + "' failed with " + HresultText(hr) + RegistrationHint();
    return false;
  }
  return true;
}

// The library is loaded only to make this one call.
bool UnregisterComServer(const std::string& libraryPath, std::string* error) {
  DynamicLibrary library;
  if (!library.Load(libraryPath, error)) return false;
  return CallServerEntry(library, "DllUnregisterServer", libraryPath, error);
}

// Forwards the same arguments to OpenComAddIn.
std::unique_ptr<Component> OpenComComponent(const std::string& libraryPath, const std::u16string& progId,
                                            std::string* error) {
  return OpenComAddIn(libraryPath, progId, error);
}

}  // namespace hostcli
