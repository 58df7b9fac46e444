// The clock and the user's separators, the same on both targets: taken from
// the support library's LocalNow and SystemLocaleFormat.
#include "emulator_platform.h"
#include "slip_lines.h"

namespace emulator::platform {

char16_t DecimalSeparator() { return static_cast<char16_t>(SystemLocaleFormat().decimalSeparator); }
char16_t DateSeparator() { return static_cast<char16_t>(SystemLocaleFormat().dateSeparator); }
char16_t TimeSeparator() { return static_cast<char16_t>(SystemLocaleFormat().timeSeparator); }

LocalTime Now() {
  const DateTimeParts t = LocalNow();
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
}

}  // namespace emulator::platform
