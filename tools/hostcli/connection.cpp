/*
 * Keeps every ReportError and SetEventQueueDepth call the component makes for later checks,
 * telling any listener as each error arrives.
 */
#include "connection.h"

#include "host_variant.h"

namespace hostcli {

bool RecordingConnection::ReportError(unsigned short code, const HostChar* source,
                                      const HostChar* description, HostLong statusCode) {
  reports.push_back({code, host::TextOf(source), host::TextOf(description), statusCode});
  // The listener gets the texts of the stored report; a report always answers true.
  if (listener) listener({"ReportError", code, reports.back().source, reports.back().description});
  return true;
}

bool RecordingConnection::SetEventQueueDepth(HostLong depth) {
  queueDepths.push_back(depth);
  return queueDepthAnswer;
}

}  // namespace hostcli
