/*
 * Stands in when the COM path is not built: every open fails, naming why in *error.
 */
#include "com_component.h"

namespace hostcli {

std::unique_ptr<Component> OpenComComponent(const std::string&, const std::u16string&,
                                            std::string* error) {
  if (error) *error = "the COM path is not available in this build";
  return nullptr;
}

}  // namespace hostcli
