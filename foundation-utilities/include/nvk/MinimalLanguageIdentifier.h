#pragma once
// Locale.minimalLanguageIdentifier: the locale's language (language,
// script, region) reduced by the CLDR likely-subtags rules to its shortest
// equivalent, with "_" between the parts ("en_US" gives "en", "zh_Hant_TW"
// gives "zh_TW", "pt_PT" stays "pt_PT"). Pure; any thread.

#include "nvk/Locale.h"

#include <string>

namespace nvk {

std::string minimalLanguageIdentifier(const Locale& locale);

}  // namespace nvk
