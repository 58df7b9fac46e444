// Line builders and the date, time and amount texts of slips and journals.
#include "slip_lines.h"

#include <cstdio>
#include <cstdlib>

namespace emulator {

// All seven fields take part, milliseconds included, so two times within the same second but with
// different milliseconds are unequal.
bool operator==(const DateTimeParts& a, const DateTimeParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

namespace {

// Blanks and control characters are trimmed from both ends of a centred text.
bool IsTrimmed(char16_t ch) { return ch <= u' '; }

// Each byte becomes the 16-bit unit of the same value. The callers pass snprintf output here,
// which holds only digits, signs, points and exponent letters.
std::u16string Widen(const char* ascii) {
  std::u16string out;
  for (; *ascii; ++ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii)));
  return out;
}

bool IsBreakChar(char16_t ch) { return ch == u' ' || ch == u'-' || ch == u'\t'; }

}  // namespace

std::u16string CenterStr(const std::u16string& text, int width) {
  if (width <= 0) return std::u16string();
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  const std::u16string trimmed = text.substr(first, last - first);
  // d is the room left over. For "AB" in width 5, d = 3, left = 1 and right = 2, giving " AB  ".
  // For "ABCDE" in width 2, d = -3, left = -1 (truncated) and right = -2, so substr(1, 2) gives
  // "BC".
  const long long d = static_cast<long long>(width) - static_cast<long long>(trimmed.size());
  const long long left = d / 2;  // truncates towards zero
  const long long right = d - left;
  // When d is 0, left is 0, so the branch below returns the trimmed text whole.
  if (d > 0) {
    return std::u16string(static_cast<std::size_t>(left), u' ') + trimmed +
           std::u16string(static_cast<std::size_t>(right), u' ');
  }
  // Too long: drop -left characters at the start and -right at the end.
  return trimmed.substr(static_cast<std::size_t>(-left), static_cast<std::size_t>(width));
}

std::u16string LabelValueStr(const std::u16string& label, const std::u16string& value, std::uint8_t width,
                           char16_t fill) {
  // When width is 0, value.size() >= 0 always holds, so the result is the empty text.
  const std::size_t w = width;
  if (value.size() >= w) return value.substr(0, w);
  const std::size_t room = w - value.size();  // >= 1
  // The label is cut to room - 1 characters so that at least one fill stays between it and the
  // value. For "ИТОГО", "150" and width 10, room is 7, the label keeps its 5 characters, and 2
  // fills follow.
  std::u16string line = label.substr(0, room - 1);
  line.append(room - line.size(), fill);
  line += value;
  return line;
}

std::u16string WrapText(const std::u16string& text, int maxColumns) {
  if (maxColumns <= 0) return text;
  const std::size_t max = static_cast<std::size_t>(maxColumns);
  std::u16string out;
  std::size_t start = 0;
  while (text.size() - start > max) {
    // Last break character that keeps the line within max columns.
    std::size_t breakAt = std::u16string::npos;
    // A break at i ends a line of i + 1 - start characters. Scanning only up to start + max - 1
    // therefore keeps each line within max.
    for (std::size_t i = start; i < start + max; ++i) {
      if (IsBreakChar(text[i])) breakAt = i;
    }
    if (breakAt == std::u16string::npos) {
      // A word longer than a line stays whole, up to the next break.
      for (std::size_t i = start + max; i < text.size(); ++i) {
        if (IsBreakChar(text[i])) {
          breakAt = i;
          break;
        }
      }
      // No break character remains anywhere, so the rest is appended whole below as the last line.
      if (breakAt == std::u16string::npos) break;
    }
    out.append(text, start, breakAt + 1 - start);
    start = breakAt + 1;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
    if (start >= text.size()) return out;
    out += u"\r\n";
  }
  out.append(text, start, std::u16string::npos);
  return out;
}

std::u16string FormatAmount(double roubles, char16_t decimalSeparator) {
  // -0.0 compares equal to 0, and assigning the literal stores +0.0, so "%g" prints "0".
  if (roubles == 0) roubles = 0;  // no "-0"
  char buffer[64];
  // "%.15g" drops trailing zeros and switches to an exponent for very large or small values. For
  // example, 10.5 gives "10.5", and 0.00001 gives "1e-05", which becomes "1E-05" below.
  std::snprintf(buffer, sizeof buffer, "%.15g", roubles);
  std::u16string out = Widen(buffer);
  for (char16_t& ch : out) {
    if (ch == u'.') ch = decimalSeparator;
    if (ch == u'e') ch = u'E';
  }
  return out;
}

std::u16string FormatAmount(std::int64_t currency, AmountForm form, char16_t decimalSeparator) {
  if (form == AmountForm::kGeneral)
    return FormatAmount(static_cast<double>(currency) / 10000.0, decimalSeparator);
  const bool negative = currency < 0;
  // Negating in unsigned arithmetic keeps the most negative int64 value exact, which negating the
  // signed value would overflow.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(currency) : static_cast<std::uint64_t>(currency);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000));
  std::u16string out = Widen(buffer);
  // The remainder is the ten-thousandths. For example, 105500 gives integer part 10 and fraction
  // 5500, printed as "5500" and trimmed to "55", so the result is "10.55". A value of -1050000 has
  // fraction 0 and gives "-105".
  const unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, "%04u", fraction);
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    out += decimalSeparator;
    out += Widen(digits.c_str());
  }
  return out;
}

std::u16string FormatSlipDateTime(const DateTimeParts& when, const LocaleFormat& format) {
  char buffer[64];
  // Taking each field modulo 100 limits it to two digits. For example, year 2024 prints as "24".
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d", when.day % 100,
                when.month % 100, std::abs(when.year) % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  std::u16string out = Widen(buffer);
  for (char16_t& ch : out) {
    // The replacement runs after formatting; the digits hold no '/' or ':', so only the separators
    // in the pattern change.
    if (ch == u'/') ch = format.dateSeparator;
    else if (ch == u':') ch = format.timeSeparator;
  }
  return out;
}

}  // namespace emulator
