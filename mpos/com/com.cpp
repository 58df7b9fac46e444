// The COM class and the library's factory list (one class: Com).
#include "com.h"

#include <QMetaType>

#include "pexo_pro_wrapper.h"

namespace mposcom {

AxAggregated* Com::createAggregate() { return new PexoProWrapper(&CreateComDriver); }

ComFactoryList& ComFactoryList::Instance() {
  static ComFactoryList list;  // set up at the first need of the process
  return list;
}

ComFactoryList::ComFactoryList() {
  classes_.push_back(ComClass{&Com::staticMetaObject, [] { return static_cast<QObject*>(new Com()); }});
  qRegisterMetaType<Com*>("Com*");
  WriteAddInIdentifier();
}

}  // namespace mposcom
