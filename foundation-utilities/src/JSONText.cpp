/*
 * Puts JSON text and Unicode questions to the JSON decoder and to ICU. parse turns decoder
 * failures into this library's own error. The character functions share walkBoundaries, which
 * drives one break iterator per thread over UTF-8 and reports byte offsets, so results can be used
 * directly with substr. Most functions answer pure ASCII without ICU, and normalization falls back
 * to the unchanged text if ICU fails.
 */
#include "JSONText.h"

#include "nvk/JSONDecoder.h"
#include "nvk/JSONValue.h"
#include "nvk/UTF8.h"

#include "nvk/JSON.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace nvk::json_text {

namespace {

// Creating a character break iterator loads rules; each thread keeps one.
icu::BreakIterator* characterIterator() {
    // Built on the first call in each thread, with the root locale so that results do not depend
    // on the user's settings. A failed creation stays null for the life of the thread, which
    // walkBoundaries has to handle.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

// Walks the boundaries of text, calling onBoundary(offset) for each after
// the start until it returns false.
template <class OnBoundary>
void walkBoundaries(std::string_view text, OnBoundary&& onBoundary) {
    icu::BreakIterator* breaks = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    // Over a UTF-8 UText the iterator counts in native indexes, which are byte offsets, so no
    // conversion from UTF-16 positions is needed.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> guard(utext, &utext_close);
    if (breaks == nullptr || U_FAILURE(status)) {
        // Without ICU data, every byte is a character.
        for (std::size_t i = 1; i <= text.size(); ++i) {
            if (!onBoundary(i)) return;
        }
        return;
    }
    breaks->setText(utext, status);
    // The first next() already moves past offset 0, which is why the start is not reported.
    for (auto position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) {
        if (!onBoundary(static_cast<std::size_t>(position))) break;
    }
    // Leave the shared iterator pointing at nothing that can dangle.
    breaks->setText(icu::UnicodeString());
}

}  // namespace

nlohmann::json parse(std::string_view text, std::size_t maxNestingDepth) {
    try {
        return JSONDecoder::parse(text, maxNestingDepth);
    } catch (const DecodingError& error) {
        // The underlying error is optional; when present its description follows the decoder's
        // own, after one space.
        const auto& reason = error.context().underlyingError;
        raise(JSONDataCorruptedError{
            {}, error.debugDescription() + (reason ? " " + reason->description() : std::string())});
    }
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: byte 0xC3 would otherwise be negative and pass the
    // test.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string canonicalForm(std::string_view text) {
    // ASCII is already in NFC, so ICU is not asked.
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<std::int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
                       status);
    if (U_FAILURE(status)) return std::string(text);
    return normalized;
}

std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    // There can be at most one boundary per byte plus the one at 0, so the vector does not grow
    // again.
    boundaries.reserve(text.size() + 1);
    boundaries.push_back(0);
    if (isASCII(text)) {
        // ASCII clusters are single bytes except CR LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // No boundary falls between CR and LF: "a\r\nb" gives 0, 1, 3, 4. A CR at the end of
            // the text still gets its boundary.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            boundaries.push_back(i + 1);
        }
        return boundaries;
    }
    walkBoundaries(text, [&](std::size_t offset) {
        boundaries.push_back(offset);
        return true;
    });
    // Keeps the promise that the last entry is text.size(), even if the walk stopped short of it.
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

std::size_t prefixLength(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    std::size_t seen = 0;
    // Stays at the full length when the walk ends before count characters were seen. For "a\r\nb"
    // and count 2 the offsets 1 and 3 are visited, and 3 is returned.
    std::size_t end = text.size();
    walkBoundaries(text, [&](std::size_t offset) {
        if (++seen < count) return true;
        end = offset;
        return false;
    });
    return end;
}

namespace {

// The scalar at text[at] (-1 when malformed) and the bytes it takes: a
// malformed sequence takes the longest start of a well-formed one, at
// least one byte.
std::pair<UChar32, std::size_t> scalarAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    // No UTF-8 sequence is longer than 4 bytes, so the window need not reach further. The caller
    // must pass an offset inside the text, because U8_NEXT reads the first byte unconditionally.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
    std::int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(bytes, offset, window, scalar);
    return {scalar, static_cast<std::size_t>(offset)};
}

}  // namespace

std::string_view wellFormedUTF8(std::string_view text, std::string& storage) {
    // Well-formed text, the usual case, is not copied.
    if (isWellFormedUTF8(text)) return text;
    // From here the result is a view of storage, which must outlive it and stay unmodified while
    // it is used.
    storage.clear();
    storage.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[at]);
        if (lead < 0x80) {
            storage.push_back(static_cast<char>(lead));
            ++at;
            continue;
        }
        const auto [scalar, length] = scalarAt(text, at);
        if (scalar >= 0) {
            // Only a sequence that reaches the end and is shorter than its lead byte announces is
            // dropped. The bytes 41 E2 82 give "A", as E2 calls for three bytes; in 41 E2 82 42
            // the same pair is replaced by one U+FFFD and B is kept.
            storage.append(text.substr(at, length));
        } else if (at + length == text.size() && U8_IS_LEAD(lead) &&
                   length < static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(lead)) + 1) {
            // The start of a well-formed sequence ends the text: the
            // character is still arriving.
            break;
        } else {
            storage += "\xEF\xBF\xBD";
        }
        at += length;
    }
    return storage;
}

char32_t firstScalar(std::string_view character) {
    if (character.empty()) return 0;
    const auto byte = static_cast<unsigned char>(character[0]);
    if (byte < 0x80) return byte;
    std::int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), offset,
            static_cast<std::int32_t>(character.size()), scalar);
    // Malformed input reads as U+FFFD, while 0 is returned for an empty view as well as for a real
    // NUL.
    return scalar < 0 ? 0xFFFD : static_cast<char32_t>(scalar);
}

bool isWhiteSpace(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

bool isNumeric(char32_t scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    // Wider than decimal digits: a fraction such as U+00BD has a numeric type too.
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAlphabetic(char32_t scalar) {
    if (scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

bool isWhiteSpaceScalarAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        length = 1;
        return isWhiteSpace(byte);
    }
    // U8_NEXT advances offset past the sequence, so length is set to at least 1 even for malformed
    // bytes and a caller can step by it. The offset at must lie inside the text.
    auto offset = static_cast<std::int32_t>(at);
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()),
            scalar);
    length = static_cast<std::size_t>(offset) - at;
    return scalar >= 0 && u_isUWhiteSpace(scalar);
}

}  // namespace nvk::json_text
