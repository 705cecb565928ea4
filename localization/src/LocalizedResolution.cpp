/*
 * Forwards each lookup to the shared SmallStrings and keeps only the text of the result: one asks
 * for the device-language table, the others for one locale's table, with Locale::current()
 * evaluated on every call.
 */
#include "LocalizedResolution.h"

#include "nvk/SmallStrings.h"

namespace nvk::Localized::detail {

std::string localizedInDeviceLanguage(std::string_view key, std::string_view defaultText) {
    return SmallStrings::shared().string(key, defaultText).value;
}

std::string localizedInCurrentLocale(std::string_view key, std::string_view defaultText) {
    return SmallStrings::shared().stringForLocale(key, defaultText, Locale::current()).value;
}

std::string localizedInLocale(std::string_view key, std::string_view defaultText, const Locale& locale) {
    return SmallStrings::shared().stringForLocale(key, defaultText, locale).value;
}

}  // namespace nvk::Localized::detail
