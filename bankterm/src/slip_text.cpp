// Slip clean-up steps and number-to-text helpers (see slip_text.h).
#include "slip_text.h"

#include <charconv>
#include <cstdlib>

namespace bankterm {

std::string ParseCutSequence(const std::string& hexText) {
  std::string bytes;
  for (size_t i = 0; i < hexText.size(); i += 2) {
    const std::string piece = hexText.substr(i, 2);
    const long value = std::strtol(piece.c_str(), nullptr, 16);
    const char byte = static_cast<char>(value & 0xFF);
    if (byte != 0) bytes.push_back(byte);
  }
  return bytes;
}

void ApplyCutSequence(std::string& slip, const std::string& cut) {
  if (cut.empty()) return;
  // Where the previous pass replaced a cut; the first pass has none, so a
  // cut that happens to stand at byte 6 is not taken for one that follows a
  // marker.
  size_t previous = 0;
  bool hasPrevious = false;
  for (int pass = 0; pass < kCutPasses; ++pass) {
    const size_t p = slip.find(cut);
    if (p == std::string::npos) return;
    const size_t n = cut.size();
    const bool afterMarker = hasPrevious && p == previous + kCutMarkerLength;
    const bool between = p != 0 && p + n < slip.size() && !afterMarker;
    slip.replace(p, n, between ? kCutMarker : "");
    previous = p;
    hasPrevious = true;
  }
}

void RemoveTildeCodes(std::string& slip) {
  std::string out;
  out.reserve(slip.size());
  for (size_t i = 0; i < slip.size(); ++i) {
    const char c = slip[i];
    if (c == '~' && i + 1 < slip.size()) {
      const char next = slip[i + 1];
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  slip.swap(out);
}

void RemoveControlBytes(std::string& slip) {
  std::string out;
  out.reserve(slip.size());
  for (const char c : slip) {
    const auto b = static_cast<unsigned char>(c);
    const bool control = b >= 1 && b <= 31 && b != 9 && b != 10 && b != 13;
    if (!control) out.push_back(c);
  }
  slip.swap(out);
}

void CleanSlip(std::string& slip, const std::string& cut) {
  ApplyCutSequence(slip, cut);
  RemoveTildeCodes(slip);
  RemoveControlBytes(slip);
}

std::string UnsignedToText(uint32_t value) { return std::to_string(value); }

std::u16string UnsignedToWideText(uint32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string IntToWideText(int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string AmountToWideText(double amount) {
  // to_chars writes a decimal point whatever C locale the host has set.
  char text[64];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, amount, std::chars_format::general, 15);
  return std::u16string(text, end.ptr);
}

}  // namespace bankterm
