// Text toolkit of the gateway driver; see text_utils.h.
#include "text_utils.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace gateway {

// The locale name that GatewayLocale sets when it is first built.
const char kModuleLocaleName[] = "Russian";

namespace {
// Starts as the module's locale, so that texts converted before the host's
// first SetLocale (which the host may call late or never) read the same as
// after it.
struct ModuleLocale {
  ModuleLocale() { locale.Set(kModuleLocaleName); }
  host::RuntimeLocale locale;
};
}  // namespace

// The function-local static is built on the first call, so the locale is set before any conversion
// uses it. Every conversion in this file goes through this one shared object.
host::RuntimeLocale& GatewayLocale() {
  static ModuleLocale module;
  return module.locale;
}

std::string ConcatText(std::initializer_list<const char*> texts) {
  std::string out;
  for (const char* t : texts)
    if (t != nullptr) out += t;
  return out;
}

std::u16string ConcatWideText(std::initializer_list<const char16_t*> texts) {
  std::u16string out;
  for (const char16_t* t : texts)
    if (t != nullptr) out += t;
  return out;
}

// If every character is in the set, the result is empty. Otherwise it runs from the first to the
// last character outside the set, so "  a b\t" keeps indexes 2 to 4, which is "a b".
std::string TrimChars(std::string_view text, std::string_view set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(set);
  return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitByChar(std::string_view text, char delimiter) {
  // Only the ends of the whole text are trimmed; blanks inside or around inner fields stay.
  const std::string trimmed = TrimChars(text, " \t");
  std::vector<std::string> fields;
  size_t start = 0;
  // Each pass appends the text before the next delimiter. The rest after the last one, possibly
  // empty, becomes the final field.
  for (;;) {
    const size_t next = trimmed.find(delimiter, start);
    if (next == std::string::npos) {
      fields.push_back(trimmed.substr(start));
      break;
    }
    fields.push_back(trimmed.substr(start, next - start));
    start = next + 1;
  }
  return fields;
}

std::vector<std::string> SplitByString(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> fields;
  // An empty delimiter would match at every position, so the whole text comes back as one field.
  if (delimiter.empty()) {
    fields.emplace_back(text);
    return fields;
  }
  std::string_view rest = text;
  for (size_t at = rest.find(delimiter); at != std::string_view::npos; at = rest.find(delimiter)) {
    fields.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + delimiter.size());
  }
  fields.emplace_back(rest);
  return fields;
}

bool ReplaceFirst(std::u16string* text, std::u16string_view placeholder,
                  std::u16string_view replacement) {
  // A null target or an empty placeholder returns false and changes nothing.
  if (text == nullptr || placeholder.empty()) return false;
  const size_t at = text->find(placeholder);
  if (at == std::u16string::npos) return false;
  text->replace(at, placeholder.size(), replacement);
  return true;
}

std::u16string NarrowToWide(std::string_view text) {
  // The copy gives the conversion a null-terminated C string. The size+1 buffer suffices because
  // each byte yields at most one wide character.
  const std::string source(text);  // terminated copy
  std::vector<wchar_t> buffer(source.size() + 1, 0);
  const size_t n = GatewayLocale().MultibyteToWide(buffer.data(), source.c_str(), source.size());
  // A failed conversion gives an empty text.
  if (n == static_cast<size_t>(-1)) return {};
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(buffer[i]);
    if (c > 0xFFFF) {  // only where wchar_t holds whole code points
      // For example, 0x10437 gives v=0x437, a high unit of 0xD801 and a low unit of 0xDC37.
      const uint32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::vector<std::u16string> ToWideList(const std::vector<std::string>& texts) {
  std::vector<std::u16string> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(NarrowToWide(t));
  return out;
}

namespace {
// Measures first, then converts into a buffer of that size plus one.
std::string WideStringToNarrow(const std::wstring& wide) {
  const host::RuntimeLocale& locale = GatewayLocale();
  // The first call passes a null buffer only to measure the length. A failure in either call gives
  // an empty text.
  const size_t needed = locale.WideToMultibyte(nullptr, wide.c_str(), 0);
  if (needed == static_cast<size_t>(-1)) return {};
  std::vector<char> buffer(needed + 1, 0);
  const size_t n = locale.WideToMultibyte(buffer.data(), wide.c_str(), needed + 1);
  if (n == static_cast<size_t>(-1)) return {};
  return std::string(buffer.data(), n);
}
}  // namespace

std::optional<std::string> WideToNarrow(std::u16string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // Pairs are joined only when wchar_t holds whole code points. A lone surrogate, or any unit
    // under a 2-byte wchar_t, passes through as it is.
    if (sizeof(wchar_t) == 4 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // For example, 0xD801 followed by 0xDC37 gives 0x10000 + (1<<10) + 0x37 = 0x10437.
      const uint32_t v = 0x10000 + ((c - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
      wide += static_cast<wchar_t>(v);
      ++i;
    } else {
      wide += static_cast<wchar_t>(c);
    }
  }
  // An unconvertible character makes the run time fail, or answer with a
  // stand-in that does not read back as the character: both are caught by
  // converting back.
  std::string narrow = WideStringToNarrow(wide);
  // A failed conversion returns "", which reads back as "" and so matches only an empty input.
  if (NarrowToWide(narrow) != text) return std::nullopt;
  return narrow;
}

std::string IntToText(int32_t value) {
  char buffer[16];
  // 16 bytes hold the 11 characters of -2147483648 plus the terminator.
  std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  return buffer;
}

std::u16string IntToWideText(int32_t value) {
  const std::string narrow = IntToText(value);
  // A decimal integer is all ASCII, so widening byte by byte is exact.
  return std::u16string(narrow.begin(), narrow.end());
}

namespace {
// Local time now in the gateway locale's forms, converted back through it.
std::string FormatNow(const wchar_t* format) {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  wchar_t buffer[64] = {};
  // A null localtime result, or FormatTime returning 0, gives an empty text.
  if (local == nullptr || GatewayLocale().FormatTime(buffer, 64, format, *local) == 0) return {};
  return WideStringToNarrow(buffer);
}
}  // namespace

std::string NowText() { return FormatNow(L"%Y-%m-%d %X"); }

std::u16string NowTimeDigits() {
  const std::string digits = FormatNow(L"%H%M%S");
  return std::u16string(digits.begin(), digits.end());
}

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsAllDigits(std::u16string_view text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

namespace {
template <typename Char>
int32_t ReadLeadingInt(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at 2^31 keeps the next multiply from overflowing while still letting "-2147483648"
    // negate into range. For example, "99999999999" caps at 2147483648, which is then clamped to
    // 2147483647.
    if (value > 1LL + INT32_MAX) value = 1LL + INT32_MAX;  // saturate, never overflow
  }
  if (negative) value = -value;
  // Only the positive side can exceed int32 after the cap.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}
}  // namespace

int32_t LeadingInt(std::string_view text) { return ReadLeadingInt(text); }
int32_t LeadingInt(std::u16string_view text) { return ReadLeadingInt(text); }

}  // namespace gateway
