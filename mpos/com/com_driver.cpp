// The driver that each COM object of the library wraps: a new mPOS driver,
// made without a parent, reached through its native interfaces.
#include "com.h"
#include "mpos_quvo.h"

namespace mposcom {

IComponentBase* CreateComDriver() { return new mPosQuvo(nullptr); }

}  // namespace mposcom
