// Code-page conversions through the Windows API (text_encoding.h).
#include "text_encoding.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace bankterm {

// Only these exact names pick a code page; "UTF-8" falls through to 65001, like any unknown name.
unsigned CodePageOf(const std::string& encodingName) {
  if (encodingName == "Windows-1251") return 1251;
  if (encodingName == "CP866") return 866;
  if (encodingName == "KOI8-R") return 20866;
  return 65001;
}

#if defined(_WIN32)
std::string EncodeText(const std::u16string& text, const std::string& encodingName) {
  if (text.empty()) return {};
  const UINT codePage = CodePageOf(encodingName);
  const auto* wide = reinterpret_cast<const wchar_t*>(text.c_str());
  // A length of -1 makes the size include the terminator, so the output ends in a zero.
  const int size = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(size) + 1, 0);
  if (WideCharToMultiByte(codePage, 0, wide, -1, buffer.data(), size, nullptr, nullptr) == 0)
    return {};
  // Built from data(), so the result stops at the first zero byte.
  return std::string(buffer.data());
}

std::u16string DecodeText(const std::string& text, const std::string& encodingName) {
  const UINT codePage = CodePageOf(encodingName);
  // The text is cut at its first zero byte before conversion, so bytes after an embedded zero are
  // dropped.
  const std::string upToZero(text.c_str());
  const int count = MultiByteToWideChar(codePage, 0, upToZero.c_str(), -1, nullptr, 0);
  if (count <= 0) return {};
  // The count from the first call already includes the terminator; the extra element keeps the
  // buffer zero-ended.
  std::vector<wchar_t> buffer(static_cast<size_t>(count) + 1, 0);
  if (MultiByteToWideChar(codePage, 0, upToZero.c_str(), -1, buffer.data(), count) == 0)
    return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()));
}
#endif

}  // namespace bankterm
