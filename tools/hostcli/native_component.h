// The stand-in host's native path: loads a component library and binds a
// component as the host does (GetClassNames, GetClassObject,
// AttachMemoryManager, Init, GetInfo, ..., Done, DestroyObject).
#pragma once

#include <memory>
#include <string>

#include "component.h"
#include "component_base.h"
#include "connection.h"
#include "dynamic_library.h"
#include "memory_manager.h"

namespace hostcli {

// The three exports, C linkage, the platform's default (cdecl) convention.
using GetClassNamesFn = const HostChar* (*)();
using GetClassObjectFn = HostLong (*)(const HostChar* name, IComponentBase** out);
using DestroyObjectFn = HostLong (*)(IComponentBase** component);

class NativeLibrary {
 public:
  // Loads the library and resolves the three exports; false with *error
  // naming what is missing.
  bool Load(const std::string& path, std::string* error);
  const HostChar* GetClassNames() const { return getClassNames_(); }
  HostLong GetClassObject(const HostChar* name, IComponentBase** out) const {
    return getClassObject_(name, out);
  }
  HostLong DestroyObject(IComponentBase** component) const { return destroyObject_(component); }

 private:
  DynamicLibrary library_;
  GetClassNamesFn getClassNames_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  DestroyObjectFn destroyObject_ = nullptr;
};

class NativeComponent : public Component {
 public:
  // Loads the library, checks that it offers className (one of the names of
  // GetClassNames, separated by '|'), creates the component and attaches the
  // memory manager. Init is left to the caller. Null with *error on failure.
  static std::unique_ptr<NativeComponent> Open(const std::string& libraryPath,
                                               const std::u16string& className,
                                               std::string* error);
  ~NativeComponent() override;

  IComponentBase* raw() const { return component_; }
  TrackingMemoryManager& memory() { return memory_; }
  RecordingConnection& connection() { return connection_; }
  const NativeLibrary& library() const { return *library_; }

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
  void SetLocale(const std::u16string& locale) override;
  void Done() override;
  void ListenForErrors(ErrorListener listener) override { connection_.listener = std::move(listener); }

 private:
  NativeComponent() = default;
  CallOutcome Invoke(long method, const std::vector<Value>& args, bool withResult);
  // Takes back a block the component handed over (a text in host memory).
  void TakeBack(const void* block);

  std::unique_ptr<NativeLibrary> library_;
  TrackingMemoryManager memory_;
  RecordingConnection connection_;
  IComponentBase* component_ = nullptr;
  bool done_ = false;
};

// Puts a script value into a record as the host would: texts point at
// storage the caller keeps (the host's own text, not a block).
void ValueToRecord(const Value& value, HostVariant* record, std::u16string* storage);

}  // namespace hostcli
