// Conversions between the host's wide texts and the 8-bit texts of the
// terminal library: host texts go out as UTF-8, the library's texts (slips,
// answer fields, answer-code texts) come back as Windows-1251.
#pragma once

#include <string>

namespace bankterm {

inline constexpr char kUtf8[] = "UTF-8";
inline constexpr char kWindows1251[] = "Windows-1251";

// "UTF-8" 65001, "Windows-1251" 1251, "CP866" 866, "KOI8-R" 20866; matched
// exactly and case-sensitively, any other name selects 65001.
unsigned CodePageOf(const std::string& encodingName);

#if defined(_WIN32)
// Empty on an empty text or a failed conversion; otherwise the text up to
// its first zero byte.
std::string EncodeText(const std::u16string& text, const std::string& encodingName);
// The narrow text up to its first zero byte, converted; empty on failure.
std::u16string DecodeText(const std::string& text, const std::string& encodingName);
#endif

}  // namespace bankterm
