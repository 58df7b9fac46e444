// The stand-in host's connection object: records ReportError (and tells a
// listener of each one) and SetEventQueueDepth calls, and answers the other
// slots with fixed values.
#pragma once

#include <string>
#include <vector>

#include "component.h"
#include "component_base.h"

namespace hostcli {

class RecordingConnection final : public IAddInDefBase {
 public:
  HOST_IMPLEMENT_DESTRUCTOR_SLOT(RecordingConnection)
  struct Report {
    unsigned short code;
    std::u16string source;
    std::u16string description;
    HostLong statusCode;
  };

  bool HOST_THISCALL ReportError(unsigned short code, const HostChar* source,
                                 const HostChar* description, HostLong statusCode) override;
  bool HOST_THISCALL Slot2() override { return true; }
  bool HOST_THISCALL Slot3() override { return true; }
  bool HOST_THISCALL Slot4() override { return true; }
  bool HOST_THISCALL SetEventQueueDepth(HostLong depth) override;
  HostLong HOST_THISCALL Slot6() override { return 0; }
  bool HOST_THISCALL Slot7() override { return true; }
  void HOST_THISCALL Slot8() override {}
  bool HOST_THISCALL Slot9() override { return true; }
  void HOST_THISCALL Slot10() override {}
  HostLong HOST_THISCALL Slot11() override { return 0; }
  bool HOST_THISCALL Slot12() override { return true; }
  bool HOST_THISCALL Slot13() override { return true; }
  HostLong HOST_THISCALL Slot14() override { return 0; }

  std::vector<Report> reports;
  ErrorListener listener;  // told of each report as it comes
  std::vector<HostLong> queueDepths;
  bool queueDepthAnswer = true;  // what SetEventQueueDepth answers
};

}  // namespace hostcli
