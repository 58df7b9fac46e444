// The wrapper tests' driver: each COM object made in them owns a FakeDriver.
#include "com.h"
#include "fake_driver.h"

namespace mposcom {

IComponentBase* CreateComDriver() { return new testing::FakeDriver(); }

}  // namespace mposcom
