/*
 * Compares and hashes a value holding either plain or attributed text. Plain strings that differ
 * only in Unicode normal form count as equal, and equality and hash both go through canonical() so
 * that equal values hash alike. Attributed text relies on its own equality and hash.
 */
#include "nvk/AttributableText.h"

#include "nvk/Hashing.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace nvk {

namespace attributable_text_detail {

// Returns the NFC form: "e" followed by U+0301 (65 CC 81) becomes C3 A9. If ICU fails, the text
// comes back unchanged.
std::string canonical(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    if (nfc->isNormalized(icu::UnicodeString::fromUTF8(text), status) && U_SUCCESS(status)) return text;
    // ICU calls do nothing when handed a failed status, so a failure from the check above must be
    // cleared first.
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, text, sink, nullptr, status);
    return U_SUCCESS(status) ? out : text;
}

}  // namespace attributable_text_detail

const std::string& AttributableText::string() const {
    if (const auto* text = std::get_if<Text>(&storage_)) return text->string;
    return std::get<AttributedText>(storage_).attributedString.string();
}

bool operator==(const AttributableText& a, const AttributableText& b) {
    // Plain "a" never equals attributed "a". Past this test both hold the same alternative, so
    // std::get on b cannot throw.
    if (a.storage_.index() != b.storage_.index()) return false;
    if (const auto* text = std::get_if<AttributableText::Text>(&a.storage_)) {
        const std::string& other = std::get<AttributableText::Text>(b.storage_).string;
        // Identical bytes settle it without normalizing either string.
        return text->string == other ||
               attributable_text_detail::canonical(text->string) == attributable_text_detail::canonical(other);
    }
    return std::get<AttributableText::AttributedText>(a.storage_).attributedString ==
           std::get<AttributableText::AttributedText>(b.storage_).attributedString;
}

std::size_t AttributableText::hash() const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, storage_.index());
    if (const auto* text = std::get_if<Text>(&storage_)) {
        // Hashing the raw bytes would give equal strings different hashes.
        hashCombine(seed, attributable_text_detail::canonical(text->string));
    } else {
        hashCombine(seed, std::get<AttributedText>(storage_).attributedString);
    }
    return seed;
}

}  // namespace nvk
