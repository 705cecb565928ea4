#pragma once
// A locale value: an identifier such as "en_US", "pt-BR" or "zh-Hant-TW",
// kept exactly as given. Two locales are equal when their identifiers are.
// Language codes, canonical identifiers and likely subtags come from ICU.
//
// Locale::current() is the platform's current locale (ICU's default, which
// on Linux follows LC_ALL, LC_MESSAGES and LANG). It is read at each call.
// All operations are pure and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class Locale {
public:
    Locale() = default;
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

    static Locale current();

    const std::string& identifier() const noexcept { return identifier_; }

    // The language subtag ("pt" for "pt-BR"); none when the identifier has
    // no language.
    std::optional<std::string> languageCode() const;

    // The canonical BCP 47 form of an identifier ("en_US" gives "en-US");
    // an identifier ICU cannot express is returned unchanged.
    static std::string canonicalLanguageIdentifier(std::string_view identifier);

    // The identifier with likely subtags added, as a BCP 47 tag
    // ("zh-TW" gives "zh-Hant-TW", "pt" gives "pt-Latn-BR").
    static std::string maximizedLanguageIdentifier(std::string_view identifier);

    friend bool operator==(const Locale&, const Locale&) = default;

private:
    std::string identifier_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::Locale> {
    std::size_t operator()(const nvk::Locale& locale) const noexcept {
        return std::hash<std::string>{}(locale.identifier());
    }
};
