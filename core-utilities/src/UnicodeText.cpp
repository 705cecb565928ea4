/*
 * Decodes single UTF-8 scalars and builds search keys that ignore case and nonspacing accents.
 * Pure ASCII is handled with plain comparisons; other input goes through ICU.
 */
#include "UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace nvk::unicode {

// Needs at < text.size(), since the first byte is read unchecked.
std::pair<char32_t, std::size_t> decodeScalar(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return {byte, 1};
    std::int32_t offset = static_cast<std::int32_t>(at);
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()),
            scalar);
    if (scalar < 0) scalar = 0xFFFD;
    return {static_cast<char32_t>(scalar), static_cast<std::size_t>(offset) - at};
}

bool isWhiteSpace(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

std::string foldCaseAndDiacritics(std::string_view text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(text);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the ICU normalizers the text comes back unfolded; no error is reported. The
    // instances belong to ICU and must not be deleted.
    if (U_FAILURE(status)) return std::string(text);

    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    source.foldCase(U_FOLD_CASE_DEFAULT);
    // Decomposing splits a letter such as U+00E9 into "e" and the mark U+0301, so the mark can be
    // dropped while the letter stays.
    const icu::UnicodeString decomposed = nfd->normalize(source, status);
    icu::UnicodeString stripped;
    for (std::int32_t i = 0; i < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(i);
        if (u_charType(scalar) != U_NON_SPACING_MARK) stripped.append(scalar);
        // Scalars above U+FFFF take two UTF-16 units, so the step is 1 or 2.
        i += U16_LENGTH(scalar);
    }
    // Recomposing also rejoins what NFD split without removing, such as Hangul syllables.
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string folded;
    composed.toUTF8String(folded);
    return folded;
}

}  // namespace nvk::unicode
