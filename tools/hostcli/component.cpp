/*
 * Builds the member listings and the call by name on top of each path's own virtual slots, so any
 * component, native or COM, is listed and called the same way.
 */
#include "component.h"

namespace hostcli {

std::vector<MemberInfo> Component::Methods() {
  std::vector<MemberInfo> out;
  const long n = MethodCount();
  for (long i = 0; i < n; ++i) {
    MemberInfo m;
    m.index = i;
    // Alias 0 gives the English name and alias 1 the Russian one; each field costs one call into
    // the component.
    m.englishName = MethodName(i, 0);
    m.russianName = MethodName(i, 1);
    m.paramCount = ParamCount(i);
    m.hasRetVal = HasRetVal(i);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<MemberInfo> Component::Properties() {
  std::vector<MemberInfo> out;
  const long n = PropCount();
  for (long i = 0; i < n; ++i) {
    MemberInfo p;
    p.index = i;
    p.englishName = PropName(i, 0);
    p.russianName = PropName(i, 1);
    p.readable = IsPropReadable(i);
    p.writable = IsPropWritable(i);
    out.push_back(std::move(p));
  }
  return out;
}

CallOutcome Component::Call(const std::u16string& name, const std::vector<Value>& args) {
  const long method = FindMethod(name);
  // A negative index means no such method; the empty outcome keeps called false.
  if (method < 0) return {};
  // Always called as a function, so the outcome carries a result too.
  return CallAsFunc(method, args);
}

}  // namespace hostcli
