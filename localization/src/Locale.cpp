/*
 * Wraps ICU's C functions for locale identifiers. Text is copied into a terminated string,
 * canonicalized, and where a tag is wanted converted to a hyphenated language tag. The file's
 * helpers report failure as nullopt, which the two public identifier methods turn into a fallback,
 * so those methods return a string even for input ICU rejects.
 */
#include "nvk/Locale.h"

#include <unicode/uloc.h>

#include <array>

namespace nvk {
namespace {

constexpr std::size_t kIdentifierCapacity = ULOC_FULLNAME_CAPACITY;

// ICU reads "-" and "_" alike; the identifier must be NUL-terminated.
std::string icuLocaleID(std::string_view identifier) { return std::string(identifier); }

std::optional<std::string> toLanguageTag(const char* localeID) {
    std::array<char, kIdentifierCapacity> tag{};
    UErrorCode status = U_ZERO_ERROR;
    // The false argument turns strict mode off, so ICU leaves out ill-formed fields instead of
    // failing on them.
    const int32_t length = uloc_toLanguageTag(localeID, tag.data(), static_cast<int32_t>(tag.size()), false, &status);
    // A result that exactly fills the buffer has no terminator and is only a warning to ICU, not a
    // failure, so it is tested separately.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return std::string(tag.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> canonicalize(std::string_view identifier) {
    const std::string id = icuLocaleID(identifier);
    std::array<char, kIdentifierCapacity> canonical{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(id.c_str(), canonical.data(), static_cast<int32_t>(canonical.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    // Reads up to the terminator, which is why the unterminated case has to be rejected above.
    return std::string(canonical.data());
}

}  // namespace

Locale Locale::current() {
    std::string identifier = uloc_getDefault();
    if (identifier.empty()) identifier = "en_US_POSIX";
    return Locale(std::move(identifier));
}

std::optional<std::string> Locale::languageCode() const {
    const std::string id = icuLocaleID(identifier_);
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLanguage(id.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    // ICU reports an identifier without a language as length zero, not as an error.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return std::nullopt;
    return std::string(language.data(), static_cast<std::size_t>(length));
}

std::string Locale::canonicalLanguageIdentifier(std::string_view identifier) {
    const auto canonical = canonicalize(identifier);
    if (!canonical) return std::string(identifier);
    const auto tag = toLanguageTag(canonical->c_str());
    // "und" is the tag for an undetermined language. The caller's own text says more, so it is
    // returned unchanged.
    if (!tag || *tag == "und") return std::string(identifier);
    return *tag;
}

// Adds the likely script and region, so that "zh-TW" gives "zh-Hant-TW" and can be compared with
// other full forms. If ICU cannot expand or convert it, the result is the canonical tag without
// additions, or the input itself.
std::string Locale::maximizedLanguageIdentifier(std::string_view identifier) {
    const auto canonical = canonicalize(identifier);
    if (!canonical) return std::string(identifier);
    std::array<char, kIdentifierCapacity> maximized{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(canonical->c_str(), maximized.data(), static_cast<int32_t>(maximized.size()), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return canonicalLanguageIdentifier(identifier);
    const auto tag = toLanguageTag(maximized.data());
    return tag ? *tag : canonicalLanguageIdentifier(identifier);
}

}  // namespace nvk
