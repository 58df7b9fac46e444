// The few platform services the portable parts of the support library need:
// text conversions, and appending bytes to a file shared between processes.
// Windows implementations in platform_win.cpp, Linux ones (for the native
// unit tests) in platform_posix.cpp. Internal to the support library.
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

#if defined(_WIN32)
constexpr wchar_t kPathDelimiter = L'\\';
#else
constexpr wchar_t kPathDelimiter = L'/';
#endif

// The folder with one path delimiter at its end.
inline std::wstring IncludeTrailingPathDelimiter(const std::wstring& folder) {
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder;
  return folder + kPathDelimiter;
}

// UTF-8 <-> wide (16-bit units on Windows, 32-bit on Linux). Invalid input
// becomes U+FFFD. Pure, the same on both platforms.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// The text in the system's ANSI code page (Windows); UTF-8 on Linux.
// Characters the code page lacks become "?".
std::string ToAnsi(const std::wstring& text);

// Appends the bytes to the file in one write (created when missing; other
// processes may append at the same time). Throws std::runtime_error.
void AppendToFile(const std::wstring& path, const std::string& bytes);

#if defined(_WIN32)
// The system's text of a Windows error code, UTF-8, without a final break.
std::string SystemErrorMessage(std::uint32_t code);

// A string of the string table of the module that holds this code (the
// emulator library, or a test program linking this library); empty when
// the table has no such string.
std::wstring LoadModuleString(unsigned id);
#endif

}  // namespace emulator
