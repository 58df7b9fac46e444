/*
 * Binds a native component library to the host: NativeLibrary resolves the three C exports, and
 * NativeComponent::Open uses them to check the class name, create the component and attach
 * memory_. After that, each Component method forwards to the raw IComponentBase. Texts the
 * component hands back are blocks of memory_, so getters copy the text out before TakeBack returns
 * the block. Values cross as HostVariant records, built by ValueToRecord and read back with
 * Value::FromHost.
 */
#include "native_component.h"

#include <cstring>

#include "host_variant.h"

namespace hostcli {

bool NativeLibrary::Load(const std::string& path, std::string* error) {
  if (!library_.Load(path, error)) return false;
  getClassNames_ = library_.Function<GetClassNamesFn>("GetClassNames");
  getClassObject_ = library_.Function<GetClassObjectFn>("GetClassObject");
  destroyObject_ = library_.Function<DestroyObjectFn>("DestroyObject");
  // All missing exports are collected before failing, so with two absent the message ends in "
  // GetClassObject DestroyObject" instead of naming only the first.
  std::string missing;
  if (!getClassNames_) missing += " GetClassNames";
  if (!getClassObject_) missing += " GetClassObject";
  if (!destroyObject_) missing += " DestroyObject";
  if (!missing.empty()) {
    if (error) *error = "library '" + path + "' lacks the export(s):" + missing;
    // Unloading here means no library with only some of its exports bound stays loaded.
    library_.Unload();
    return false;
  }
  return true;
}

std::unique_ptr<NativeComponent> NativeComponent::Open(const std::string& libraryPath,
                                                       const std::u16string& className,
                                                       std::string* error) {
  // The constructor is private, so make_unique cannot reach it. On any failure below, returning
  // nullptr destroys c, and its destructor returns at once because component_ is still null.
  std::unique_ptr<NativeComponent> c(new NativeComponent());
  c->library_ = std::make_unique<NativeLibrary>();
  if (!c->library_->Load(libraryPath, error)) return nullptr;
  const std::u16string names = host::TextOf(c->library_->GetClassNames());
  bool offered = false;
  size_t start = 0;
  // Splits names on '|' and matches whole segments. For "A|B" it compares "A" (0..1), then "B"
  // (2..3), then stops at start 4. The <= bound makes an empty list, or a trailing '|', yield one
  // empty segment.
  while (start <= names.size()) {
    size_t bar = names.find(u'|', start);
    if (bar == std::u16string::npos) bar = names.size();
    if (names.compare(start, bar - start, className) == 0) offered = true;
    start = bar + 1;
  }
  if (!offered) {
    if (error)
      *error = "library '" + libraryPath + "' does not offer class '" + ToUtf8(className) +
               "' (it offers '" + ToUtf8(names) + "')";
    return nullptr;
  }
  IComponentBase* component = nullptr;
  // The export's return code is not consulted; a non-null component is the only sign of success.
  c->library_->GetClassObject(className.c_str(), &component);
  if (component == nullptr) {
    if (error) *error = "GetClassObject created no component for '" + ToUtf8(className) + "'";
    return nullptr;
  }
  c->component_ = component;
  component->AttachMemoryManager(&c->memory_);
  return c;
}

NativeComponent::~NativeComponent() {
  if (component_ == nullptr) return;
  // Done is sent only if the script has not already called it; DestroyObject then gets the address
  // of component_. Members are destroyed after this body in reverse declaration order, so
  // connection_ and memory_ go before library_.
  if (!done_) component_->Done();
  library_->DestroyObject(&component_);
}

bool NativeComponent::Init() { return component_->Init(&connection_); }

std::string NativeComponent::Info() { return std::to_string(component_->GetInfo()); }

void NativeComponent::TakeBack(const void* block) {
  if (block == nullptr) return;
  // FreeBlock takes a non-const pointer to the pointer, so a block held as const is cast first.
  void* p = const_cast<void*>(block);
  memory_.FreeBlock(&p);
}

std::u16string NativeComponent::ExtensionName() {
  HostChar* name = nullptr;
  // A false answer yields an empty name and frees nothing. Otherwise the text is copied before its
  // block is taken back.
  if (!component_->RegisterExtensionAs(&name)) return {};
  std::u16string out = host::TextOf(name);
  TakeBack(name);
  return out;
}

long NativeComponent::MethodCount() { return component_->GetNMethods(); }
long NativeComponent::PropCount() { return component_->GetNProps(); }
long NativeComponent::FindMethod(const std::u16string& name) { return component_->FindMethod(name.c_str()); }
long NativeComponent::FindProp(const std::u16string& name) { return component_->FindProp(name.c_str()); }

std::u16string NativeComponent::MethodName(long method, long alias) {
  const HostChar* name = component_->GetMethodName(method, alias);
  std::u16string out = host::TextOf(name);
  TakeBack(name);
  return out;
}

std::u16string NativeComponent::PropName(long prop, long alias) {
  const HostChar* name = component_->GetPropName(prop, alias);
  std::u16string out = host::TextOf(name);
  TakeBack(name);
  return out;
}

long NativeComponent::ParamCount(long method) { return component_->GetNParams(method); }
bool NativeComponent::HasRetVal(long method) { return component_->HasRetVal(method); }
bool NativeComponent::IsPropReadable(long prop) { return component_->IsPropReadable(prop); }
bool NativeComponent::IsPropWritable(long prop) { return component_->IsPropWritable(prop); }

void ValueToRecord(const Value& value, HostVariant* record, std::u16string* storage) {
  // Clearing first leaves nothing of an earlier value in the record. A text record points into
  // *storage, so storage must outlive every use of the record. Integers default to 32-bit records
  // and floats to 64-bit, unless recordType asks for the other width.
  host::ClearVariant(record);
  switch (value.kind) {
    case Value::Kind::Text:
      *storage = value.text;
      record->vt = VariantWideText;
      record->wideText.text = storage->data();
      record->wideText.length = static_cast<uint32_t>(storage->size());
      break;
    case Value::Kind::Integer:
      if (value.recordType == VariantInt64) {
        record->int64Value = value.integer;
        record->vt = VariantInt64;
      } else {
        host::SetInt32(record, static_cast<int32_t>(value.integer));
      }
      break;
    case Value::Kind::Float:
      if (value.recordType == VariantFloat32) {
        record->float32Value = static_cast<float>(value.number);
        record->vt = VariantFloat32;
      } else {
        host::SetFloat64(record, value.number);
      }
      break;
    case Value::Kind::Bool:
      host::SetBool(record, value.boolean);
      if (value.integer != 0) record->valueArea[0] = static_cast<unsigned char>(value.integer);
      break;
    case Value::Kind::DateTime:
      record->vt = VariantDateTime;
      record->dateTimeValue = value.dateTime;
      break;
    default: host::SetEmpty(record);
  }
}

CallOutcome NativeComponent::Invoke(long method, const std::vector<Value>& args, bool withResult) {
  // records.data() points at a real element even with no arguments, and the extra slot is never
  // counted. storage is sized up front, so its strings stay in place while records point into
  // them.
  std::vector<HostVariant> records(args.size() + 1);  // never an empty array
  std::vector<std::u16string> storage(args.size());
  for (size_t i = 0; i < args.size(); ++i) ValueToRecord(args[i], &records[i], &storage[i]);
  HostVariant result;
  host::SetEmpty(&result);
  CallOutcome outcome;
  const HostLong count = static_cast<HostLong>(args.size());
  outcome.called = withResult ? component_->CallAsFunc(method, &result, records.data(), count)
                              : component_->CallAsProc(method, records.data(), count);
  // Parameters are read back after the call because the component may have replaced them. Each is
  // converted before its block is freed.
  for (size_t i = 0; i < args.size(); ++i) {
    outcome.params.push_back(Value::FromHost(records[i]));
    // A text the component wrote is a block of ours: take it back. The
    // host's own input texts are left alone.
    if (records[i].vt == VariantWideText && records[i].wideText.text != storage[i].data())
      TakeBack(records[i].wideText.text);
  }
  if (withResult) {
    outcome.result = Value::FromHost(result);
    if (result.vt == VariantWideText) TakeBack(result.wideText.text);
  }
  return outcome;
}

CallOutcome NativeComponent::CallAsFunc(long method, const std::vector<Value>& args) {
  return Invoke(method, args, true);
}

CallOutcome NativeComponent::CallAsProc(long method, const std::vector<Value>& args) {
  return Invoke(method, args, false);
}

bool NativeComponent::GetPropVal(long prop, Value* out) {
  HostVariant record;
  host::SetEmpty(&record);
  const bool ok = component_->GetPropVal(prop, &record);
  // The record is converted before its text block is freed. The component's answer is returned
  // even when false, together with whatever the record then holds.
  if (out) *out = Value::FromHost(record);
  if (record.vt == VariantWideText) TakeBack(record.wideText.text);
  return ok;
}

bool NativeComponent::SetPropVal(long prop, const Value& value) {
  HostVariant record;
  // storage lives until SetPropVal returns, so a text record's pointer stays valid for the whole
  // call.
  std::u16string storage;
  ValueToRecord(value, &record, &storage);
  return component_->SetPropVal(prop, &record);
}

void NativeComponent::SetLocale(const std::u16string& locale) { component_->SetLocale(locale.c_str()); }

void NativeComponent::Done() {
  // Repeated Done calls reach the component once, and done_ also keeps the destructor from sending
  // it again.
  if (done_) return;
  component_->Done();
  done_ = true;
}

}  // namespace hostcli
