// Without a windowing toolkit in the process there is nothing to press.
#include "button_presser.h"

namespace hostcli {

std::unique_ptr<ButtonPresser> MakeButtonPresser() { return nullptr; }

}  // namespace hostcli
