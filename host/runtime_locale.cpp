// A driver's own C run-time locale (runtime_locale.h). Windows: a locale
// object of msvcrt (_create_locale) used through the run time's _l functions.
// Linux: a POSIX locale object (newlocale) made the calling thread's locale
// for the length of one call (uselocale), which touches no other thread.
#include "runtime_locale.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>

#if !defined(_WIN32)
#include <locale.h>
#endif

namespace host {

namespace {
#if defined(_WIN32)
using NativeLocale = _locale_t;
void FreeNativeLocale(NativeLocale locale) { _free_locale(locale); }
#else
using NativeLocale = locale_t;
void FreeNativeLocale(NativeLocale locale) { freelocale(locale); }
#endif
}  // namespace

struct RuntimeLocale::Object {
  explicit Object(NativeLocale made) : locale(made) {}
  ~Object() { FreeNativeLocale(locale); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  NativeLocale locale;
};

namespace {

// The named locale, all categories; null when the run time has none of that
// name (or, with a run time too old to make locale objects, none at all).
RuntimeLocale::Handle MakeLocale(const std::string& name) {
#if defined(_WIN32)
  _locale_t made = _create_locale(LC_ALL, name.c_str());
  if (made == nullptr) return nullptr;
#else
  locale_t made = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (made == static_cast<locale_t>(0)) return nullptr;
#endif
  return std::make_shared<RuntimeLocale::Object>(made);
}

#if !defined(_WIN32)
// Runs one C run-time call with the object as the calling thread's locale.
template <typename Call>
auto UnderLocale(const RuntimeLocale::Handle& locale, Call call) {
  if (!locale) return call();
  const locale_t previous = uselocale(locale->locale);
  const auto result = call();
  uselocale(previous);
  return result;
}
#endif

// Whether the run time may be handed the name (runtime_locale.h).
bool IsSafeLocaleName(const std::string& name) {
  size_t part = 0;
  for (const char c : name) {
    if (c < 0x20 || c > 0x7E) return false;
    part = c == ';' ? 0 : part + 1;
    if (part > RuntimeLocale::kMaxLocaleNamePart) return false;
  }
  return true;
}

}  // namespace

RuntimeLocale::RuntimeLocale() : current_(MakeLocale("C")) {}

bool RuntimeLocale::Set(const std::string& name) {
  if (!IsSafeLocaleName(name)) return false;
  Handle made = MakeLocale(name);
  if (!made) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  current_.swap(made);
  return true;  // the previous locale goes with the last conversion using it
}

RuntimeLocale::Handle RuntimeLocale::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

#if defined(_WIN32)
// Without a locale object (a run time that cannot make one) the _l functions
// fall back to the run time's own locale.
size_t RuntimeLocale::MultibyteToWide(wchar_t* out, const char* text, size_t count) const {
  const Handle locale = Current();
  return _mbstowcs_l(out, text, count, locale ? locale->locale : nullptr);
}

size_t RuntimeLocale::WideToMultibyte(char* out, const wchar_t* text, size_t count) const {
  const Handle locale = Current();
  return _wcstombs_l(out, text, count, locale ? locale->locale : nullptr);
}

size_t RuntimeLocale::FormatTime(wchar_t* out, size_t size, const wchar_t* format,
                                 const std::tm& time) const {
  const Handle locale = Current();
  return _wcsftime_l(out, size, format, &time, locale ? locale->locale : nullptr);
}
#else
size_t RuntimeLocale::MultibyteToWide(wchar_t* out, const char* text, size_t count) const {
  return UnderLocale(Current(), [&] { return std::mbstowcs(out, text, count); });
}

size_t RuntimeLocale::WideToMultibyte(char* out, const wchar_t* text, size_t count) const {
  return UnderLocale(Current(), [&] { return std::wcstombs(out, text, count); });
}

size_t RuntimeLocale::FormatTime(wchar_t* out, size_t size, const wchar_t* format,
                                 const std::tm& time) const {
  return UnderLocale(Current(), [&] { return std::wcsftime(out, size, format, &time); });
}
#endif

}  // namespace host
