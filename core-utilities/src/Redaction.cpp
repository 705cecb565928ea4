/*
 * Produces two printable forms of a string: redactedDescription shows only its length, and
 * debugDescription shows its content quoted and escaped. Lengths are counted in user-perceived
 * characters through ICU, not in bytes.
 */
#include "nvk/RedactedDebugStringConvertible.h"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace nvk {

namespace {

constexpr std::size_t kRedactedLengthThreshold = 16;

// Extended grapheme clusters, as the original counts characters.
std::size_t characterCount(std::string_view text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // Closes the UText on each return path; declared before the iterator, it outlives it.
    std::unique_ptr<UText, decltype(&utext_close)> guard(utext, &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU fails, the byte count stands in, which is never below the character count.
    if (U_FAILURE(status) || !breaks) return text.size();
    breaks->setText(utext, status);
    if (U_FAILURE(status)) return text.size();
    std::size_t count = 0;
    // The iterator starts at offset 0 and next() returns the end of each character, so the number
    // of steps is the count.
    for (auto position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) ++count;
    return count;
}

}  // namespace

std::string redactedDescription(std::string_view text) {
    const auto count = characterCount(text);
    // Below 16 characters each becomes an asterisk, so "secret" gives six; from 16 on only the
    // number is shown.
    if (count < kRedactedLengthThreshold) return std::string(count, '*');
    return fmt::format("<redacted string of length {}>", count);
}

std::string redactedDescription(const std::string& text) { return redactedDescription(std::string_view(text)); }

std::string debugDescription(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string debugDescription(const std::string& text) { return debugDescription(std::string_view(text)); }

}  // namespace nvk
