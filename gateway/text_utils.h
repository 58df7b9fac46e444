// The gateway's small text toolkit: joining, trimming, splitting the
// module's answers into fields, placeholders, narrow <-> wide conversion
// under the gateway's own C run-time locale, number and clock texts, the
// digits test. Narrow texts are bytes in the code page of that locale
// (Windows-1251 once the component's SetLocale has run); wide texts are the
// host's 16-bit units.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime_locale.h"

namespace gateway {

// The name of the locale the module's texts are written in (Windows-1251).
extern const char kModuleLocaleName[];

// The gateway library's own C run-time locale, the module's locale from the
// first use on (SetLocale sets the same one again): every conversion and
// locale-dependent text below goes through it, so that neither the host's
// setlocale nor another driver's changes the gateway's texts, and the
// gateway's changes nobody else's.
host::RuntimeLocale& GatewayLocale();

// The first text followed by every later text that is present; null later
// texts are skipped.
std::string ConcatText(std::initializer_list<const char*> texts);
std::u16string ConcatWideText(std::initializer_list<const char16_t*> texts);

// The text from its first to its last character outside `set`; empty when
// every character is in the set.
std::string TrimChars(std::string_view text, std::string_view set);

// Fields at each `delimiter` after trimming blanks and tabs at both ends of
// the whole text. Empty fields count; the list is never empty.
std::vector<std::string> SplitByChar(std::string_view text, char delimiter);

// Fields at each occurrence of a non-empty delimiter text, no trimming.
// Empty fields count; the list is never empty.
std::vector<std::string> SplitByString(std::string_view text, std::string_view delimiter);

// Replaces the first occurrence of `placeholder`; false (text unchanged)
// when it does not occur.
bool ReplaceFirst(std::u16string* text, std::u16string_view placeholder,
                  std::u16string_view replacement);

// Conversions with the C run time's multibyte functions under the gateway's
// locale. A narrow text that does not convert gives the empty text.
std::u16string NarrowToWide(std::string_view text);
std::vector<std::u16string> ToWideList(const std::vector<std::string>& texts);
// A wide text in the gateway's code page, only when the code page carries it
// whole: none when a character has no byte form there (a letter of another
// alphabet, a lone surrogate, a terminator inside the text) or would come
// back as another character (a best-fit stand-in), so that nothing sends a
// text with a part silently dropped or changed.
std::optional<std::string> WideToNarrow(std::u16string_view text);

// "%d".
std::string IntToText(int32_t value);
std::u16string IntToWideText(int32_t value);

// Local date and time now, "%Y-%m-%d %X" (the gateway locale's time form).
std::string NowText();
// Local time now, "%H%M%S".
std::u16string NowTimeDigits();

// Non-empty and only the ASCII digits 0-9.
bool IsAllDigits(std::string_view text);
bool IsAllDigits(std::u16string_view text);

// The C run time's atoi: optional blanks and sign, leading digits, 0 when none.
int32_t LeadingInt(std::string_view text);
int32_t LeadingInt(std::u16string_view text);

}  // namespace gateway
