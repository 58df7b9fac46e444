// The driver classes this library offers by name: "TDriver" is what the
// add-in object creates at Init.
#include "base_driver_authorizator.h"
#include "class_registry.h"

namespace emulator {

void RegisterEmulatorClasses() {
  RegisterDriverClass(u"TBaseDriverAuthorizator", &MakeDriver<TBaseDriverAuthorizator>);
  RegisterDriverClass(u"TDriver", &MakeDriver<TBaseDriverAuthorizator>);
}

}  // namespace emulator
