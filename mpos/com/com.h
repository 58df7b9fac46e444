// The COM class of the mPOS driver: a Qt object with no members of its own
// whose COM object carries a PexoProWrapper as its inner object. The server
// layer creates it when the host creates the COM object and deletes it when
// the host releases the object.
#pragma once

#include <QObject>

#include "ax_server.h"
#include "component_base.h"

namespace mposcom {

class Com : public QObject, public AxBindable {
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{0B73D30E-B95D-4B66-909A-0949746EB110}")
  Q_CLASSINFO("InterfaceID", "{F34F3D1C-D1CA-4973-9143-4375AA8F6BD2}")

 public:
  Com() : QObject(nullptr) {}
  // A new wrapper, which creates its own driver.
  AxAggregated* createAggregate() override;
};

// The driver that each wrapper of the library owns: a new mPOS driver.
IComponentBase* CreateComDriver();

}  // namespace mposcom
