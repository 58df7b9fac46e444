// Line builders shared by the emulator's slips, its settlement report and its
// text journal, plus the small date, time and amount texts they print.
// Pure C++: no platform calls except LocalNow and SystemLocaleFormat, which
// read the clock and the user's locale (platform_win.cpp and platform_posix.cpp).
//
// Texts are std::u16string (16-bit units). A width counts
// characters. The callers end each line with CR LF; the text journal turns
// the finished block into the ANSI code page when it writes its file.
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

// A local date and time, broken down; month 1-12, day 1-31, hour 0-23.
struct DateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

bool operator==(const DateTimeParts& a, const DateTimeParts& b);

// The separators the system's locale prints dates, times and amounts with.
struct LocaleFormat {
  char16_t dateSeparator = u'/';
  char16_t timeSeparator = u':';
  char16_t decimalSeparator = u'.';
};

// The current local date and time (platform clock).
DateTimeParts LocalNow();

// The current user's separators (Windows: the user's locale settings;
// Linux: the defaults above with the C library's decimal point).
LocaleFormat SystemLocaleFormat();

// The text centred in width characters. The text is first trimmed of blanks
// and control characters at both ends. When it is shorter, blanks go on both
// sides (the odd one on the right); when longer, characters are dropped at
// both ends (the odd one at the end), so exactly width characters remain.
// A width of 0 or less gives the empty text.
std::u16string CenterStr(const std::u16string& text, int width);

// A label and a value in exactly width characters: the label (cut to leave
// at least one fill character before the value), fill characters, then the
// value. A value of width characters or more gives its first width
// characters. The width is an unsigned byte: callers passing an int above
// 255 get width modulo 256, as the slips have always printed.
std::u16string LabelValueStr(const std::u16string& label, const std::u16string& value,
                           std::uint8_t width, char16_t fill = u' ');

// Wraps a text at maxColumns: a line breaks after the last blank, hyphen or
// tab that keeps it within maxColumns (that character stays at the end of
// the line; further blanks after it are skipped); a word longer than a line
// is never split. Lines are joined with CR LF.
std::u16string WrapText(const std::u16string& text, int maxColumns);

// How an amount is written.
enum class AmountForm {
  kGeneral,  // shortest form, at most 15 significant digits, no trailing zeros ("150", "10,5")
  kExact,    // every digit of a currency value: up to four decimals, never rounded
};

// The one amount formatter. A currency value (ten-thousandths of a rouble,
// the type the driver's operations carry) in the form asked for.
std::u16string FormatAmount(std::int64_t currency, AmountForm form, char16_t decimalSeparator);
// A number of roubles in the general form (a double: no exact form exists).
std::u16string FormatAmount(double roubles, char16_t decimalSeparator);

// "dd/mm/yy hh:mm:ss" with the locale's date and time separators in place of
// "/" and ":" (17 characters).
std::u16string FormatSlipDateTime(const DateTimeParts& when, const LocaleFormat& format);

}  // namespace emulator
