/*
 * Reduces a locale identifier to its shortest language form, so that en-US becomes en and
 * zh-Hant-TW becomes zh_TW. The locale is first cut down to language, script and region, and ICU
 * then drops the subtags it can derive from the rest. Where an ICU step fails, the text reached so
 * far is used instead of reporting an error.
 */
#include "nvk/MinimalLanguageIdentifier.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>

namespace nvk {

namespace {

// The language part of an ICU locale ID: keywords ("@calendar=...") and
// variants are not part of a language identifier.
std::string languageOnly(const std::string& identifier) {
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    std::string icuID = identifier;
    std::replace(icuID.begin(), icuID.end(), '-', '_');
    uloc_canonicalize(icuID.c_str(), buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status)) return icuID;
    std::string canonical(buffer.data());
    std::array<char, ULOC_LANG_CAPACITY> language{};
    std::array<char, ULOC_SCRIPT_CAPACITY> script{};
    std::array<char, ULOC_COUNTRY_CAPACITY> region{};
    // Canonicalization may leave a warning in status. The three calls below share it: ICU
    // functions return at once when it already holds a failure, so one check after them covers all
    // three.
    status = U_ZERO_ERROR;
    uloc_getLanguage(canonical.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    uloc_getScript(canonical.c_str(), script.data(), static_cast<int32_t>(script.size()), &status);
    uloc_getCountry(canonical.c_str(), region.data(), static_cast<int32_t>(region.size()), &status);
    if (U_FAILURE(status)) return canonical;
    std::string result = language.data();
    if (script[0]) result += std::string("_") + script.data();
    if (region[0]) result += std::string("_") + region.data();
    return result;
}

}  // namespace

std::string minimalLanguageIdentifier(const Locale& locale) {
    const std::string language = languageOnly(locale.identifier());
    std::array<char, ULOC_FULLNAME_CAPACITY> minimal{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_minimizeSubtags(language.c_str(), minimal.data(), static_cast<int32_t>(minimal.size()), &status);
    std::string result = U_FAILURE(status) ? language : std::string(minimal.data());
    std::replace(result.begin(), result.end(), '-', '_');
    return result;
}

}  // namespace nvk
