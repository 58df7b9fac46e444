// Slip clean-up and the small number-to-text helpers of the bank-terminal
// driver. Plain C++ on byte strings: the terminal library hands its slips over
// as Windows-1251 bytes still carrying its printer controls.
#pragma once

#include <cstdint>
#include <string>

namespace bankterm {

// The line the host cuts the paper at, written between two copies of a slip.
inline constexpr char kCutMarker[] = "[cut]\n";
inline constexpr size_t kCutMarkerLength = sizeof(kCutMarker) - 1;

// Passes ApplyCutSequence makes at most: a cut that also occurs inside the
// marker's own bytes cannot make it loop for ever.
inline constexpr int kCutPasses = 101;

// The partial-cut setting as bytes: the text is read two characters at a
// time as base-16 numbers (strtol rules: leading blanks and a sign allowed,
// reading stops at the first non-digit, no digits gives 0); each nonzero low
// byte is kept. "1B69" gives 1B 69, "22" gives 22, "00" and "zz" nothing.
std::string ParseCutSequence(const std::string& hexText);

// Replaces each occurrence of the cut bytes between two copies by the cut
// marker; an occurrence at the very start or end, or right after the marker
// the previous pass wrote, is dropped. Empty cut: nothing happens.
void ApplyCutSequence(std::string& slip, const std::string& cut);

// Removes every "~" that is followed by one Latin letter, with that letter.
void RemoveTildeCodes(std::string& slip);

// Removes the control bytes 1-8, 11, 12 and 14-31; keeps tab, line feed,
// carriage return, 127 and every byte of 128 or more.
void RemoveControlBytes(std::string& slip);

// The three clean-ups in the order a fetched slip goes through them.
void CleanSlip(std::string& slip, const std::string& cut);

// Plain decimal digits; a minus sign only for a negative signed value.
std::string UnsignedToText(uint32_t value);
std::u16string UnsignedToWideText(uint32_t value);
std::u16string IntToWideText(int32_t value);
// An amount as the host gave it, for an error text: up to 15 significant
// digits with a decimal point ("42949672.96", "-0.01", "1e+20"), "nan",
// "inf" or "-inf".
std::u16string AmountToWideText(double amount);

}  // namespace bankterm
