#pragma once
// The three lookups a catalogue accessor without arguments makes. Each
// returns the looked-up text unchanged (no formatting), as resolving a
// plain CustomLocalizedStringKey with that default would.

#include "nvk/Locale.h"

#include <string>
#include <string_view>

namespace nvk::Localized::detail {

std::string localizedInDeviceLanguage(std::string_view key, std::string_view defaultText);
std::string localizedInCurrentLocale(std::string_view key, std::string_view defaultText);
std::string localizedInLocale(std::string_view key, std::string_view defaultText, const Locale& locale);

}  // namespace nvk::Localized::detail
