/*
 * Turns interpolated text into a lookup key with typed arguments, and that key into translated
 * text. StringInterpolation writes a format specifier into the key for each value it stores; the
 * localized methods look the key up in SmallStrings and pass the text and arguments to fill.
 * Arguments that depend on a locale are rendered only then, in the locale the lookup reports.
 * Attributed text takes the same path and is parsed as Markdown last.
 */
#include "nvk/CustomLocalizedStringKey.h"

#include "nvk/AttributedString.h"
#include "nvk/AttributedStringMarkdown.h"

#include "LocalizationLog.h"
#include "nvk/LocalizedStringFormat.h"
#include "nvk/SmallStrings.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <algorithm>
#include <charconv>

namespace nvk {
namespace {

// Scans left to right and does not look again at text it has inserted, so a replacement may
// contain the pattern. The pattern must not be empty, or the position would never advance.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (;;) {
        const std::size_t found = text.find(from, position);
        if (found == std::string_view::npos) break;
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

}  // namespace

// A plain argument ignores the locale; a formatted one calls its stored function on every resolve.
FormatArgument CustomLocalizedStringKey::Argument::resolve(const Locale& locale) const {
    if (const auto* plain = std::get_if<FormatArgument>(&value_)) return *plain;
    return FormatArgument(std::get<Formatted>(value_)(locale));
}

CustomLocalizedStringKey::StringInterpolation::StringInterpolation(std::size_t literalCapacity,
                                                                   std::ptrdiff_t interpolationCount) {
    key_.reserve(literalCapacity);
    // A negative count would become a huge size in the cast, so it is raised to zero first.
    arguments_.reserve(static_cast<std::size_t>(std::max<std::ptrdiff_t>(interpolationCount, 0)));
}

void CustomLocalizedStringKey::StringInterpolation::appendLiteral(std::string_view literal) {
    // Doubles each "%%" pair in the key; fill turns "%%%%" back into "%%" before formatting. The
    // two replacements must stay in step.
    key_ += replacingAll(literal, "%%", "%%%%");
}

void CustomLocalizedStringKey::StringInterpolation::appendString(std::string value) {
    // Specifier and argument are added together in every append method for values, which keeps
    // them equal in number and order for formatting.
    key_ += "%@";
    arguments_.push_back(Argument::plain(FormatArgument(std::move(value))));
}

void CustomLocalizedStringKey::StringInterpolation::appendInt(std::int64_t value) { appendInt64(value); }

void CustomLocalizedStringKey::StringInterpolation::appendInt64(std::int64_t value) {
    key_ += "%lld";
    arguments_.push_back(Argument::plain(FormatArgument(value)));
}

void CustomLocalizedStringKey::StringInterpolation::appendInt32(std::int32_t value) {
    // The specifier is part of the key that is looked up, so a 32-bit value ("%d") and a 64-bit
    // one ("%lld") lead to different keys for the same sentence.
    key_ += "%d";
    arguments_.push_back(Argument::plain(FormatArgument(value)));
}

void CustomLocalizedStringKey::StringInterpolation::appendValue(FormatArgument value) {
    key_ += "%@";
    arguments_.push_back(Argument::plain(std::move(value)));
}

// Stores the function rather than its text, because the locale is not known until the lookup has
// chosen a translation.
void CustomLocalizedStringKey::StringInterpolation::appendFormatted(Argument::Formatted render) {
    key_ += "%@";
    arguments_.push_back(Argument::formatted(std::move(render)));
}

// Tries the translation first, then the fallback with the same values, and last the fallback with
// its specifiers left visible. Without arguments the text is returned untouched, and no percent
// signs are replaced.
std::string CustomLocalizedStringKey::fill(std::string_view text, std::string_view fallback,
                                           const std::vector<Argument>& arguments, const Locale& locale) {
    if (arguments.empty()) return std::string(text);
    std::vector<FormatArgument> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments) values.push_back(argument.resolve(locale));

    if (auto formatted = formatLocalizedString(replacingAll(text, "%%%%", "%%"), values)) return std::move(*formatted);
    // The arguments are not logged: they may carry user content.
    localizationLog().error(
        [&] { return "Translation does not match its format arguments: " + std::string(fallback); });
    // When the lookup already returned the fallback, a second attempt would fail in the same way.
    if (text != fallback) {
        if (auto formatted = formatLocalizedString(replacingAll(fallback, "%%%%", "%%"), values)) {
            return std::move(*formatted);
        }
    }
    // The English key itself does not fit its arguments: show it unfilled
    // rather than read arguments it does not describe.
    return replacingAll(fallback, "%%%%", "%%");
}

// With a default key, this object's key only identifies the entry: the default supplies both the
// fallback text and the arguments, and this object's own arguments are not used.
std::string CustomLocalizedStringKey::localizedString(const std::optional<CustomLocalizedStringKey>& defaultKey) const {
    const std::string& fallback = defaultKey ? defaultKey->key_ : key_;
    const auto lookup = SmallStrings::shared().string(key_, fallback);
    const auto& arguments = defaultKey ? defaultKey->arguments_ : arguments_;
    if (arguments.empty()) return lookup.value;
    // The locale comes from the lookup result, so numbers follow the language of the text actually
    // found, not the one asked for.
    return fill(lookup.value, fallback, arguments, Locale(lookup.localeIdentifier));
}

std::string CustomLocalizedStringKey::localizedStringForLocale(
    const std::optional<CustomLocalizedStringKey>& defaultKey, const Locale& locale) const {
    const auto lookup = SmallStrings::shared().stringForLocale(
        key_, defaultKey ? std::optional<std::string_view>(defaultKey->key_) : std::nullopt, locale);
    const auto& arguments = defaultKey ? defaultKey->arguments_ : arguments_;
    if (arguments.empty()) return lookup.value;
    return fill(lookup.value, defaultKey ? defaultKey->key_ : key_, arguments, Locale(lookup.localeIdentifier));
}

AttributedString CustomLocalizedStringKey::localizedAttributedString(std::string_view,
                                                                    const std::vector<Locale>* locales) const {
    const auto lookup = SmallStrings::shared().string(key_, key_, locales);
    // Arguments are filled in before the Markdown is parsed, so a link whose address is an
    // argument is already complete when the parser sees it.
    std::string text = arguments_.empty() ? lookup.value
                                          : fill(lookup.value, key_, arguments_, Locale(lookup.localeIdentifier));
    return markdownAttributedString(text);
}

AttributedString markdownAttributedString(std::string_view text) {
    MarkdownParsingOptions options;
    options.allowsExtendedAttributes = true;
    options.interpretedSyntax = MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace;
    // Malformed markup should still give readable text: the parser is asked for a partial result,
    // and if it throws, the raw text is shown with its markup characters.
    options.failurePolicy = MarkdownParsingOptions::FailurePolicy::returnPartiallyParsedIfPossible;
    try {
        return attributedStringFromMarkdown(text, options);
    } catch (const std::exception&) {
        return AttributedString(text);
    }
}

// Captures the number by value, so the returned function can outlive the caller and be run for any
// locale.
CustomLocalizedStringKey::Argument::Formatted localizedNumber(double value) {
    return [value](const Locale& locale) -> std::string {
        UErrorCode status = U_ZERO_ERROR;
        const auto icuLocale = icu::Locale::createCanonical(locale.identifier().c_str());
        const auto formatted =
            icu::number::NumberFormatter::withLocale(icuLocale).formatDouble(value, status).toString(status);
        // Both ICU calls share one status and do nothing once it holds a failure, so a single
        // check covers them. The fallback is the shortest text that reads back as the same double,
        // without locale rules; 64 bytes are more than that form can need.
        if (U_FAILURE(status)) {
            char buffer[64];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
            return std::string(buffer, end);
        }
        std::string text;
        formatted.toUTF8String(text);
        return text;
    };
}

}  // namespace nvk
