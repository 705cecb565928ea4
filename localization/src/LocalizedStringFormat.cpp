/*
 * Renders a printf-like format with typed arguments in two stages. parse splits the format into
 * literal and conversion pieces, and matches checks each conversion against the argument it names;
 * only when both succeed does formatLocalizedString walk the pieces and append text. Objects and
 * strings go through neutralForm, while numbers go through renderNumber, which hands snprintf a
 * rebuilt conversion under the C locale. A format that fails either check gives nullopt, so no
 * half-rendered text is returned.
 */
#include "nvk/LocalizedStringFormat.h"

#include <charconv>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <vector>

#include <locale.h>

namespace nvk {
namespace {

// Keeps one rendered conversion small whatever the translation asks for.
constexpr int kMaxWidthOrPrecision = 1024;

enum class Kind { object, text, int32, int64, float64 };

struct Conversion {
    std::size_t argument = 0;  // zero-based
    Kind kind = Kind::object;
    char conversion = '@';
    std::string flags;
    // For width and precision, -1 means not given, which differs from 0: "%.0f" keeps precision 0
    // and prints no decimals, while "%f" gets the default of six.
    int width = -1;
    int precision = -1;
};

struct Piece {
    // A view into the caller's format (or the static "%"), so pieces must not outlive that format.
    std::string_view literal;  // used when isConversion is false
    bool isConversion = false;
    Conversion conversion;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at format[i]; -1 when there is none or it is out of range.
int readNumber(std::string_view format, std::size_t& i, int maximum) {
    if (i >= format.size() || !isDigit(format[i])) return -1;
    long long value = 0;
    while (i < format.size() && isDigit(format[i])) {
        value = value * 10 + (format[i] - '0');
        // Checked after every digit, so value cannot overflow however long the digit run is. On
        // failure i stays on the digit that passed the maximum.
        if (value > maximum) return -1;
        ++i;
    }
    return static_cast<int>(value);
}

// Splits the format into literals and conversions; none when it is malformed.
std::optional<std::vector<Piece>> parse(std::string_view format, std::size_t argumentCount) {
    std::vector<Piece> pieces;
    std::size_t literalStart = 0;
    std::size_t sequential = 0;
    bool sawPositional = false;
    bool sawSequential = false;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        if (i > literalStart) pieces.push_back({format.substr(literalStart, i - literalStart), false, {}});
        ++i;
        if (i < format.size() && format[i] == '%') {
            // "%%" prints one percent sign and uses up no argument. Moving literalStart past both
            // characters keeps them out of the next literal.
            pieces.push_back({"%", false, {}});
            literalStart = ++i;
            continue;
        }
        Conversion conversion;
        // Position: digits followed by '$'.
        std::size_t probe = i;
        // Read through a copy of i, so that digits without a '$' can be read again as a width:
        // "%2$d" names argument 1, but "%5d" leaves i on the 5. With two arguments, "%9$@" passes
        // the limit of 3, is taken as width 9, and the '$' is then refused as a conversion letter.
        const int position = readNumber(format, probe, static_cast<int>(argumentCount) + 1);
        if (position >= 0 && probe < format.size() && format[probe] == '$') {
            // Positions count from 1, so 0 names nothing and subtracting 1 from it would give a
            // huge index.
            if (position == 0) return std::nullopt;
            conversion.argument = static_cast<std::size_t>(position - 1);
            sawPositional = true;
            i = probe + 1;
        } else {
            conversion.argument = sequential++;
            sawSequential = true;
        }
        // '0' counts as a flag here, before the width is read, so "%05d" gives flag "0" and width
        // 5.
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
            conversion.flags += format[i++];
        }
        if (i < format.size() && isDigit(format[i])) {
            conversion.width = readNumber(format, i, kMaxWidthOrPrecision);
            if (conversion.width < 0) return std::nullopt;
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A '.' without digits means precision 0, as in C. The 'x' stands in for a non-digit
            // when the format ends right after the dot.
            conversion.precision = isDigit(i < format.size() ? format[i] : 'x') ? readNumber(format, i, kMaxWidthOrPrecision) : 0;
            if (conversion.precision < 0) return std::nullopt;
        }
        bool wide = false;
        // "ll" is tried before the single letters; otherwise the second 'l' of "%lld" would be
        // taken as the conversion letter.
        if (format.substr(i, 2) == "ll") {
            wide = true;
            i += 2;
        } else if (i < format.size() && std::string_view("lqjzt").find(format[i]) != std::string_view::npos) {
            wide = true;
            ++i;
        }
        // The format ended inside a conversion, as in "50%".
        if (i >= format.size()) return std::nullopt;
        conversion.conversion = format[i++];
        const bool decorated = !conversion.flags.empty() || conversion.width >= 0 || conversion.precision >= 0;
        switch (conversion.conversion) {
        case '@':
        case 's':
            // Text is appended directly and not through snprintf, so a width, flag or precision
            // could not be honoured; "%5@" is refused instead of losing its padding.
            if (decorated || wide) return std::nullopt;
            conversion.kind = conversion.conversion == '@' ? Kind::object : Kind::text;
            break;
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
            conversion.kind = wide ? Kind::int64 : Kind::int32;
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
            // A length modifier changes nothing here: "%lf" and "%f" both read a double.
            conversion.kind = Kind::float64;
            break;
        default:
            return std::nullopt;
        }
        pieces.push_back({{}, true, std::move(conversion)});
        literalStart = i;
    }
    if (literalStart < format.size()) pieces.push_back({format.substr(literalStart), false, {}});
    // Mixing "%2$@" with "%d" leaves it unclear which argument the unnumbered one reads, so it is
    // refused. "%%" counts as neither style.
    if (sawPositional && sawSequential) return std::nullopt;
    return pieces;
}

// Integer size must match exactly but signedness need not: "%d" takes a 32-bit signed or unsigned
// value, yet not a 64-bit one. Nothing is converted, so "%f" refuses integers; "%@" takes every
// kind.
bool accepts(Kind kind, const FormatArgument::Value& value) {
    switch (kind) {
    case Kind::object: return true;
    case Kind::text: return std::holds_alternative<std::string>(value);
    case Kind::int32: return std::holds_alternative<std::int32_t>(value) || std::holds_alternative<std::uint32_t>(value);
    case Kind::int64: return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<std::uint64_t>(value);
    case Kind::float64: return std::holds_alternative<double>(value);
    }
    return false;
}

// Arguments a translation leaves unread are fine: a language may drop a
// detail the English text shows, as printf leaves extra arguments alone.
bool matches(const std::vector<Piece>& pieces, std::span<const FormatArgument> arguments) {
    for (const auto& piece : pieces) {
        if (!piece.isConversion) continue;
        const auto& conversion = piece.conversion;
        // This bound check is what lets formatLocalizedString index arguments without checking
        // again.
        if (conversion.argument >= arguments.size()) return false;
        if (!accepts(conversion.kind, arguments[conversion.argument].value())) return false;
    }
    return true;
}

// Strings pass through unchanged. Numbers use to_chars, which ignores the locale and writes a
// double in the shortest form that reads back the same, so 0.1 gives "0.1".
std::string neutralForm(const FormatArgument::Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else {
                // Large enough: a 64-bit integer needs at most 20 characters and the shortest form
                // of a double at most 24.
                char buffer[64];
                const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
                return std::string(buffer, result.ptr);
            }
        },
        value);
}

// snprintf reads the process's LC_NUMERIC, which a GTK program sets from
// the user's environment at start; numbers in a translation are always in
// the neutral form, so they are printed under the C locale on this thread.
class CNumericScope {
public:
    // uselocale affects the calling thread only and returns the locale to restore. If the C locale
    // could not be created, previous_ stays null and neither end of the scope changes anything.
    CNumericScope() : previous_(cLocale() ? ::uselocale(cLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CNumericScope() {
        if (previous_) ::uselocale(previous_);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    static locale_t cLocale() {
        // Created once and never freed, because a thread may have it installed at any time.
        static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t previous_;
};

// Runs snprintf twice, first to measure and then to write. Both calls must stay inside the
// CNumericScope, or the measured length could differ from the written one.
template <class T>
std::string printNumber(const std::string& cFormat, T value) {
    const CNumericScope neutral;
    const int length = std::snprintf(nullptr, 0, cFormat.c_str(), value);
    // Zero is a valid length, since "%.0d" prints nothing for the value 0; it and a negative error
    // result both give an empty string.
    if (length <= 0) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    // The extra byte is for snprintf's terminator, which lands on the string's own terminator.
    std::snprintf(out.data(), out.size() + 1, cFormat.c_str(), value);
    return out;
}

// The conversion is rebuilt from checked parts, and the argument passed has
// exactly the C type that the rebuilt conversion reads.
std::string renderNumber(const Conversion& conversion, const FormatArgument::Value& value) {
    std::string conversionText = "%" + conversion.flags;
    if (conversion.width >= 0) conversionText += std::to_string(conversion.width);
    if (conversion.precision >= 0) conversionText += "." + std::to_string(conversion.precision);
    const char c = conversion.conversion;
    const bool isSigned = c == 'd' || c == 'i';
    switch (conversion.kind) {
    case Kind::int32: {
        // Both signednesses are brought to the same 32 bits, and the conversion letter decides how
        // they are read: -1 under "%x" prints ffffffff, and 3000000000 under "%d" prints
        // -1294967296.
        const auto bits = std::holds_alternative<std::int32_t>(value)
                              ? static_cast<std::uint32_t>(std::get<std::int32_t>(value))
                              : std::get<std::uint32_t>(value);
        if (isSigned) return printNumber(conversionText + PRId32, static_cast<std::int32_t>(bits));
        return printNumber(conversionText + std::string(c == 'u' ? PRIu32 : c == 'o' ? PRIo32 : c == 'x' ? PRIx32 : PRIX32), bits);
    }
    case Kind::int64: {
        const auto bits = std::holds_alternative<std::int64_t>(value)
                              ? static_cast<std::uint64_t>(std::get<std::int64_t>(value))
                              : std::get<std::uint64_t>(value);
        // PRId64 supplies the platform's length modifier in place of the one in the format, so
        // "%qd" and "%zd" print alike.
        if (isSigned) return printNumber(conversionText + PRId64, static_cast<std::int64_t>(bits));
        return printNumber(conversionText + std::string(c == 'u' ? PRIu64 : c == 'o' ? PRIo64 : c == 'x' ? PRIx64 : PRIX64), bits);
    }
    case Kind::float64:
        return printNumber(conversionText + c, std::get<double>(value));
    case Kind::object:
    case Kind::text:
        break;
    }
    return {};
}

}  // namespace

std::optional<std::string> formatLocalizedString(std::string_view format, std::span<const FormatArgument> arguments) {
    const auto pieces = parse(format, arguments.size());
    if (!pieces || !matches(*pieces, arguments)) return std::nullopt;
    std::string out;
    // Only a guess to save reallocations; longer output still grows the string.
    out.reserve(format.size() + 16 * arguments.size());
    for (const auto& piece : *pieces) {
        if (!piece.isConversion) {
            out += piece.literal;
            continue;
        }
        const auto& value = arguments[piece.conversion.argument].value();
        if (piece.conversion.kind == Kind::object || piece.conversion.kind == Kind::text) {
            out += neutralForm(value);
        } else {
            out += renderNumber(piece.conversion, value);
        }
    }
    return out;
}

}  // namespace nvk
