#pragma once
// A localizable text written as literal pieces with values between them.
// The key is a printf-style format key with a conversion in place of each
// value ("Downloading %@ of %@"); the arguments are the values, in order.
//
// Resolution looks the key up through SmallStrings (device language, or an
// explicit locale), falls back to the default's key text or the key itself,
// and fills the arguments in. Translations are untrusted: a looked-up text
// whose conversions do not match the arguments (count, kind or position) is
// replaced by the English default, so no translation can read an argument
// that does not exist. Formatting takes no locale; only `formatted`
// arguments render in the table's locale.
//
// Keys are plain values and may be built and resolved on any thread.

#include "nvk/FormatArgument.h"
#include "nvk/Locale.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

// Callers of the attributed forms include "nvk/AttributedString.h".
class AttributedString;

class CustomLocalizedStringKey {
public:
    // A value filled in at resolution: `plain` is handed to the formatter
    // unchanged; `formatted` is called with the table's locale.
    class Argument {
    public:
        using Formatted = std::function<std::string(const Locale&)>;

        static Argument plain(FormatArgument value) { return Argument(std::move(value)); }
        static Argument formatted(Formatted render) { return Argument(std::move(render)); }

        bool isPlain() const noexcept { return std::holds_alternative<FormatArgument>(value_); }
        const FormatArgument* plainValue() const noexcept { return std::get_if<FormatArgument>(&value_); }
        FormatArgument resolve(const Locale& locale) const;

    private:
        explicit Argument(FormatArgument value) : value_(std::move(value)) {}
        explicit Argument(Formatted render) : value_(std::move(render)) {}
        std::variant<FormatArgument, Formatted> value_;
    };

    // The builder of an interpolated key, appended in source order.
    class StringInterpolation {
    public:
        StringInterpolation(std::size_t literalCapacity, std::ptrdiff_t interpolationCount);

        // Appends the segment with every "%%" doubled to "%%%%"; a single
        // "%" stays as it is.
        void appendLiteral(std::string_view literal);
        void appendString(std::string value);   // "%@"
        void appendInt(std::int64_t value);     // "%lld", the platform word
        void appendInt64(std::int64_t value);   // "%lld"
        void appendInt32(std::int32_t value);   // "%d"
        void appendValue(FormatArgument value); // "%@", any other value
        void appendFormatted(Argument::Formatted render);  // "%@"

    private:
        friend class CustomLocalizedStringKey;
        std::string key_;
        std::vector<Argument> arguments_;
    };

    // A plain key: the text unchanged, no arguments.
    CustomLocalizedStringKey(std::string key) : key_(std::move(key)) {}
    CustomLocalizedStringKey(const char* key) : key_(key) {}
    CustomLocalizedStringKey(StringInterpolation interpolation)
        : key_(std::move(interpolation.key_)), arguments_(std::move(interpolation.arguments_)) {}

    // Builds an interpolated key from pieces in order: string literals
    // (const char*) are literal segments; std::string is a text value;
    // std::int64_t / long long an integer ("%lld"); std::int32_t an
    // integer ("%d"); FormatArgument any other value; Argument::Formatted a
    // value rendered in the table's locale.
    template <class... Pieces>
    static CustomLocalizedStringKey interpolated(Pieces&&... pieces) {
        StringInterpolation builder(0, static_cast<std::ptrdiff_t>(sizeof...(Pieces)));
        (appendPiece(builder, std::forward<Pieces>(pieces)), ...);
        return CustomLocalizedStringKey(std::move(builder));
    }

    const std::string& key() const noexcept { return key_; }
    const std::vector<Argument>& arguments() const noexcept { return arguments_; }

    // Device-language text. With a default, its key text is the fallback
    // text and its arguments are the ones filled in.
    std::string localizedString(const std::optional<CustomLocalizedStringKey>& defaultKey = std::nullopt) const;
    // The same for an explicit locale.
    std::string localizedStringForLocale(const std::optional<CustomLocalizedStringKey>& defaultKey,
                                         const Locale& locale) const;

    // The device-language text (as localizedString without a default) with
    // its inline Markdown applied. The comment is for translators only;
    // `locales` matter only while the device table is not loaded yet.
    AttributedString localizedAttributedString(std::string_view comment = {},
                                               const std::vector<Locale>* locales = nullptr) const;

    // Fills arguments into a looked-up text as resolution does: an empty
    // list returns the text unchanged; otherwise "%%%%" becomes "%%" and the
    // text is formatted, falling back to `fallback` (treated the same way)
    // when the text does not match the arguments.
    static std::string fill(std::string_view text, std::string_view fallback,
                            const std::vector<Argument>& arguments, const Locale& locale);

private:
    static void appendPiece(StringInterpolation& b, const char* literal) { b.appendLiteral(literal); }
    static void appendPiece(StringInterpolation& b, std::string value) { b.appendString(std::move(value)); }
    static void appendPiece(StringInterpolation& b, long long value) { b.appendInt64(static_cast<std::int64_t>(value)); }
    static void appendPiece(StringInterpolation& b, long value) { b.appendInt64(static_cast<std::int64_t>(value)); }
    static void appendPiece(StringInterpolation& b, int value) { b.appendInt32(value); }
    static void appendPiece(StringInterpolation& b, double value) { b.appendValue(FormatArgument(value)); }
    static void appendPiece(StringInterpolation&, bool) = delete;
    static void appendPiece(StringInterpolation& b, FormatArgument value) { b.appendValue(std::move(value)); }
    static void appendPiece(StringInterpolation& b, Argument::Formatted render) { b.appendFormatted(std::move(render)); }

    std::string key_;
    std::vector<Argument> arguments_;
};

// Inline Markdown (emphasis, strong, code, strike-through, links and the
// extended-attribute form) with every other character, line breaks
// included, kept as written; what cannot be read stays text. Never fails.
AttributedString markdownAttributedString(std::string_view text);

// A `formatted` argument that renders a number in the table's locale
// (grouping and decimal separator by ICU).
CustomLocalizedStringKey::Argument::Formatted localizedNumber(double value);

}  // namespace nvk
