/*
 * Finds grapheme cluster boundaries in UTF-8 text, builds UTF-16 comparison keys and decodes
 * single scalars in either direction. The boundary functions answer from the bytes alone where
 * ASCII makes that possible, and otherwise run a per-thread ICU break iterator over the text.
 * Offsets going in and out are byte offsets into the UTF-8 input. Key building likewise takes a
 * short path for ASCII and uses ICU normalization for the rest.
 */
#include "TextSegmentation.h"

#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace nvk::detail {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const noexcept { ubrk_close(iterator); }
};

// A character break iterator over one UTF-8 text. The iterator itself is
// created once per thread (opening one costs microseconds); only one
// CharacterBreaks may be alive per thread at a time.
class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view text) {
        // Opened without text on the thread's first use, then pointed at new text by each
        // constructor; the closer runs when the thread ends.
        thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> cached = [] {
            UErrorCode status = U_ZERO_ERROR;
            return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(
                ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        }();
        iterator_ = cached.get();
        UErrorCode status = U_ZERO_ERROR;
        // The bytes are referenced, not copied, so the caller's text must outlive this object.
        utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
        ubrk_setUText(iterator_, &text_, &status);
    }
    ~CharacterBreaks() { utext_close(&text_); }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    std::int32_t first() { return ubrk_first(iterator_); }
    std::int32_t last() { return ubrk_last(iterator_); }
    std::int32_t next() { return ubrk_next(iterator_); }
    std::int32_t previous() { return ubrk_previous(iterator_); }
    bool isBoundary(std::int32_t offset) { return ubrk_isBoundary(iterator_, offset) != 0; }

private:
    UBreakIterator* iterator_;
    // ICU requires this initial value before it can open a UText in caller-owned storage.
    UText text_ = UTEXT_INITIALIZER;
};

// CR is excluded because CR LF forms one cluster; in other ASCII text every byte is its own
// character.
bool isAsciiWithoutCR(std::string_view text) noexcept {
    for (unsigned char c : text) {
        if (c >= 0x80 || c == '\r') return false;
    }
    return true;
}

// The length is passed explicitly because the ICU buffer need not be NUL-terminated.
std::u16string toKey(const icu::UnicodeString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

}  // namespace

bool isAscii(std::string_view text) noexcept {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// The result starts with 0, followed by at most maxCount further boundaries: "abc" with maxCount 2
// gives 0, 1, 2, and empty text gives just 0.
std::vector<std::size_t> graphemeBoundaries(std::string_view text, std::size_t maxCount) {
    std::vector<std::size_t> boundaries{0};
    if (isAsciiWithoutCR(text)) {
        const std::size_t count = std::min(maxCount, text.size());
        boundaries.reserve(count + 1);
        for (std::size_t i = 1; i <= count; ++i) boundaries.push_back(i);
        return boundaries;
    }
    CharacterBreaks breaks(text);
    breaks.first();
    for (std::size_t n = 0; n < maxCount; ++n) {
        const std::int32_t b = breaks.next();
        // UBRK_DONE is negative, so it must be caught before the cast to an unsigned offset.
        if (b == UBRK_DONE) break;
        boundaries.push_back(static_cast<std::size_t>(b));
    }
    return boundaries;
}

// Offsets descend from the text's size: "abc" with maxCount 2 gives 3, 2, 1.
std::vector<std::size_t> graphemeBoundariesFromEnd(std::string_view text, std::size_t maxCount) {
    std::vector<std::size_t> boundaries{text.size()};
    if (isAsciiWithoutCR(text)) {
        const std::size_t count = std::min(maxCount, text.size());
        for (std::size_t i = 1; i <= count; ++i) boundaries.push_back(text.size() - i);
        return boundaries;
    }
    CharacterBreaks breaks(text);
    breaks.last();
    for (std::size_t n = 0; n < maxCount; ++n) {
        const std::int32_t b = breaks.previous();
        if (b == UBRK_DONE) break;
        boundaries.push_back(static_cast<std::size_t>(b));
    }
    return boundaries;
}

bool isGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    const auto before = static_cast<unsigned char>(text[offset - 1]);
    const auto after = static_cast<unsigned char>(text[offset]);
    // Between two ASCII bytes only CR LF joins, so no iterator is needed.
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
    CharacterBreaks breaks(text);
    return breaks.isBoundary(static_cast<std::int32_t>(offset));
}

// NFC gives U+00E9 and "e" plus U+0301 the same key. ASCII is already in NFC, so widening each
// byte is enough.
std::u16string canonicalKey(std::string_view text) {
    if (isAscii(text)) return std::u16string(text.begin(), text.end());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return toKey(nfc->normalize(s, status));
}

std::u16string foldedKey(std::string_view text) {
    if (isAscii(text)) {
        std::u16string key(text.begin(), text.end());
        for (auto& c : key) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        }
        return key;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Folding goes first because its output need not be normalized. It can also lengthen text:
    // U+00DF becomes "ss". The key ends up in NFD, unlike canonicalKey's NFC, so the two kinds
    // must not be compared with each other.
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return toKey(nfd->normalize(s, status));
}

bool isWhiteSpaceScalar(char32_t c) noexcept { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Unlike isWhiteSpaceScalar, this rejects line breaks such as LF and U+2028.
bool isSpaceScalar(char32_t c) noexcept {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The offset must be below text.size(), as the first byte is read unchecked. Ill-formed input
// yields U+FFFD, with length set to the bytes consumed.
char32_t decodeForward(std::string_view text, std::size_t offset, std::size_t& length) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto i = static_cast<std::int32_t>(offset);
    const auto n = static_cast<std::int32_t>(text.size());
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, n, c);
    length = static_cast<std::size_t>(i) - offset;
    return static_cast<char32_t>(c);
}

// Requires end to be at least 1, since end - 1 would wrap at 0.
char32_t decodeBackward(std::string_view text, std::size_t end, std::size_t& length) noexcept {
    // Step back over up to three continuation bytes, then decode forward; a
    // sequence that does not end exactly at `end` is one ill-formed byte.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t forward = 0;
    const char32_t c = decodeForward(text, start, forward);
    // For bytes 61 C3 A9 and end 3, start stops at 1 and two bytes decode, reaching 3. For 61 80
    // and end 2, decoding from 0 reaches only 1, so the stray byte is reported alone.
    if (start + forward == end) {
        length = forward;
        return c;
    }
    length = 1;
    return U'\uFFFD';
}

}  // namespace nvk::detail
