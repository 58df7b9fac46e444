// RuntimeLocale: a C run-time locale that belongs to one driver. Every driver
// library of a process shares the process's C run time (msvcrt.dll on
// Windows), whose setlocale state is process-wide; a driver that converts and
// formats through a locale object of its own instead changes nothing for the
// host or the other drivers when its SetLocale picks a locale.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace host {

class RuntimeLocale {
 public:
  // The "C" locale, as a run time starts.
  RuntimeLocale();
  RuntimeLocale(const RuntimeLocale&) = delete;
  RuntimeLocale& operator=(const RuntimeLocale&) = delete;

  // Makes the named locale (all categories, a name the C run time's
  // setlocale takes) this object's locale. False, and the locale unchanged,
  // when the run time has no such locale, and for a name it is not handed:
  // one with a character outside printable ASCII, or with a part (the whole
  // name, or each part between semicolons of a name that gives categories
  // their own locales) longer than kMaxLocaleNamePart characters. Locale
  // names are short ASCII texts; the run time copies each part into a
  // fixed buffer (the Windows run time allows 129 characters), and Wine's
  // overruns its buffer on a part of a few hundred.
  bool Set(const std::string& name);

  static constexpr size_t kMaxLocaleNamePart = 129;

  // The C run time's mbstowcs, wcstombs and wcsftime under this locale, with
  // their contracts: a count of wide characters or bytes written (not
  // counting the terminator), (size_t)-1 for a text that does not convert;
  // a null output only measures.
  size_t MultibyteToWide(wchar_t* out, const char* text, size_t count) const;
  size_t WideToMultibyte(char* out, const wchar_t* text, size_t count) const;
  size_t FormatTime(wchar_t* out, size_t size, const wchar_t* format, const std::tm& time) const;

  // The run time's locale object; freed with the last copy (one owner type).
  struct Object;
  using Handle = std::shared_ptr<Object>;

 private:
  // The locale a conversion runs under: a copy of the handle, so that a Set
  // on another thread never frees it in the middle of a conversion.
  Handle Current() const;

  mutable std::mutex mutex_;
  Handle current_;
};

}  // namespace host
