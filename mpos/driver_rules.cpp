// Text rules of the mPOS driver (see driver_rules.h).
#include "driver_rules.h"

#include <vector>

namespace mpos {
namespace {

// Latin a-z and Cyrillic а-я map by a fixed offset; ё needs its own case because it lies outside
// the а-я range.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  if (c >= u'а' && c <= u'я') return static_cast<char16_t>(c - u'а' + u'А');
  if (c == u'ё') return u'Ё';
  return c;
}

std::u16string UpperText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = Upper(c);
  return out;
}

// A decimal integer (optional sign, digits only); false otherwise.
bool ReadInteger(std::string_view text, long long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text, or a sign with no digits, is not a number.
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Checking before the multiply keeps n at most about 1e10, well inside long long.
    if (n > 1000000000LL) return false;  // far past any version part
    n = n * 10 + (text[i] - '0');
  }
  *value = negative ? -n : n;
  return true;
}

}  // namespace

std::u16string ReaderTypeCode(std::u16string_view value) {
  static const struct {
    const char16_t* code;
    const char16_t* model;
  } kReaders[] = {{u"0", u"R41"}, {u"1", u"R42"}, {u"2", u"R43"}};
  const std::u16string upper = UpperText(value);
  for (const auto& reader : kReaders)
    if (value == reader.code || upper == reader.model) return reader.code;
  return {};
}

std::u16string LocaleName(std::u16string_view text) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  // Using <= lets the last part, after the final '_', be read; empty parts are skipped, so
  // "ru__ru" still counts as two parts.
  while (start <= text.size()) {
    size_t bar = text.find(u'_', start);
    if (bar == std::u16string_view::npos) bar = text.size();
    if (bar > start) parts.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  if (parts.size() == 2) {
    std::u16string language = parts[0];
    // A three-letter language loses its third letter: "rus" becomes "ru".
    if (language.size() == 3) language.erase(2, 1);
    return language + u"_" + UpperText(parts[1]);
  }
  if (text == u"rus") return u"ru_RUS";
  return std::u16string(text);
}

bool FrameworkVersionSuitable(std::string_view version, std::string_view install) {
  long long installed = 0;
  // The install value must be exactly 1.
  if (!ReadInteger(install, &installed) || installed != 1) return false;
  const size_t dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = version.substr(dot + 1);
  long long major = 0;
  long long minor = 0;
  if (!ReadInteger(version.substr(0, dot), &major)) return false;
  // The minor part stops at the next dot: "4.5.1" gives 4 and 5, which passes; "4.0" fails.
  if (!ReadInteger(rest.substr(0, rest.find('.')), &minor)) return false;
  return major > 4 || (major == 4 && minor > 4);
}

}  // namespace mpos
