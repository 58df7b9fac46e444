// UTF-16 <-> UTF-8 for texts that leave the 16-bit world (logs, scripts,
// file contents). A cut or malformed sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace host
