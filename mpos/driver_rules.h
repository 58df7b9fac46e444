// Small text rules of the mPOS driver, as plain functions: the reader type
// that SetParameter accepts, the locale name that SetLocale makes of the
// host's locale text, and the .NET Framework version test of start-up.
#pragma once

#include <string>
#include <string_view>

namespace mpos {

// "0"/"R41" -> "0", "1"/"R42" -> "1", "2"/"R43" -> "2" (the model names in
// any letter case); empty for anything else.
std::u16string ReaderTypeCode(std::u16string_view value);

// "ru_ru" -> "ru_RU", "rus_ru" -> "ru_RU", "rus" -> "ru_RUS"; a text that is
// not two parts joined by '_' is taken whole.
std::u16string LocaleName(std::u16string_view text);

// A framework key passes with an installed version 4.5 or later.
bool FrameworkVersionSuitable(std::string_view version, std::string_view install);

}  // namespace mpos
