// What the stand-in host does with any component, whichever path reaches it
// (native exports or COM add-in): the surface the CLI and the tests use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "value.h"

namespace hostcli {

struct MemberInfo {
  long index = -1;
  std::u16string englishName;
  std::u16string russianName;
  long paramCount = 0;     // methods only
  bool hasRetVal = false;  // methods only
  bool readable = false;   // properties only
  bool writable = false;   // properties only
};

// An error the component reported through the host's connection, at the
// moment it did: ReportError on the native path, the error log's AddError on
// the COM path.
struct ReportedError {
  const char* via;  // "ReportError" or "AddError"
  unsigned short code;
  std::u16string source;
  std::u16string description;
};
// Called on the thread the component reported from.
using ErrorListener = std::function<void(const ReportedError&)>;

struct CallOutcome {
  bool called = false;        // what CallAsFunc/CallAsProc itself answered
  Value result;               // the method's result (CallAsFunc)
  std::vector<Value> params;  // every parameter after the call
};

class Component {
 public:
  virtual ~Component() = default;

  // Init with the stand-in's connection; then GetInfo as text ("2000", "3560").
  virtual bool Init() = 0;
  virtual std::string Info() = 0;
  virtual std::u16string ExtensionName() = 0;

  virtual long MethodCount() = 0;
  virtual long PropCount() = 0;
  virtual long FindMethod(const std::u16string& name) = 0;
  virtual long FindProp(const std::u16string& name) = 0;
  virtual std::u16string MethodName(long method, long alias) = 0;
  virtual std::u16string PropName(long prop, long alias) = 0;
  virtual long ParamCount(long method) = 0;
  virtual bool HasRetVal(long method) = 0;
  virtual bool IsPropReadable(long prop) = 0;
  virtual bool IsPropWritable(long prop) = 0;

  virtual CallOutcome CallAsFunc(long method, const std::vector<Value>& args) = 0;
  virtual CallOutcome CallAsProc(long method, const std::vector<Value>& args) = 0;
  virtual bool GetPropVal(long prop, Value* out) = 0;
  virtual bool SetPropVal(long prop, const Value& value) = 0;
  virtual void SetLocale(const std::u16string& locale) = 0;
  // Done; the component is destroyed with this object.
  virtual void Done() = 0;
  // From now on, every error the component reports also goes to `listener`.
  virtual void ListenForErrors(ErrorListener listener) = 0;

  std::vector<MemberInfo> Methods();
  std::vector<MemberInfo> Properties();
  // Finds by name (-1 means not found: called stays false) and calls.
  CallOutcome Call(const std::u16string& name, const std::vector<Value>& args);
};

}  // namespace hostcli
