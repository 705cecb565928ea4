#include "nvk/StringSearch.h"

#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/ucol.h>
#include <unicode/usearch.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace nvk {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the line terminator (CR LF counted as one) that starts at at,
// or 0. These are the terminators of line ranges: LF, CR, CR LF, NEL,
// LINE SEPARATOR and PARAGRAPH SEPARATOR.
std::size_t lineTerminatorLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const char c = text[at];
    if (c == '\n') return 1;
    if (c == '\r') return (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    const auto [scalar, length] = unicode::decodeScalar(text, at);
    if (scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029) return length;
    return 0;
}

// The character after a closing delimiter counts as ending the line when
// its first scalar is U+000A...U+000D, NEL, LS or PS.
std::size_t endingCharacterLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto [scalar, length] = unicode::decodeScalar(text, at);
    if (scalar == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
    if ((scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029) {
        return length;
    }
    return 0;
}

std::size_t lineStart(std::string_view text, std::size_t position) {
    std::size_t at = position;
    while (at > 0) {
        std::size_t previous = at - 1;
        while (previous > 0 && isContinuationByte(text[previous])) --previous;
        if (lineTerminatorLength(text, previous) > 0) return at;
        at = previous;
    }
    return 0;
}

// The end of the line holding the byte at position, terminator included.
std::size_t lineEndFrom(std::string_view text, std::size_t position) {
    for (std::size_t at = position; at < text.size(); ++at) {
        if (isContinuationByte(text[at])) continue;
        if (const std::size_t length = lineTerminatorLength(text, at)) return at + length;
    }
    return text.size();
}

TextRange lineRange(std::string_view text, TextRange range) {
    const std::size_t start = lineStart(text, range.lowerBound);
    if (range.upperBound <= range.lowerBound) return {start, lineEndFrom(text, range.lowerBound)};
    std::size_t last = range.upperBound - 1;
    while (last > range.lowerBound && isContinuationByte(text[last])) --last;
    if (text[last] == '\n' && last > 0 && text[last - 1] == '\r') --last;
    return {start, lineEndFrom(text, last)};
}

}  // namespace

std::vector<TextRange> delimitedRanges(std::string_view text, std::string_view opening,
                                       std::string_view closing, bool includingDelimiters,
                                       bool requiringFullLines, bool allowingUnterminated) {
    std::vector<TextRange> found;
    if (opening.empty()) return found;
    std::size_t searchStart = 0;
    while (true) {
        const std::size_t openStart = text.find(opening, searchStart);
        if (openStart == npos) return found;
        const std::size_t openEnd = openStart + opening.size();
        const std::size_t closeStart = closing.empty() ? npos : text.find(closing, openEnd);

        if (closeStart == npos) {
            if (!allowingUnterminated) return found;
            const TextRange candidate{includingDelimiters ? openStart : openEnd, text.size()};
            if (!requiringFullLines || lineRange(text, candidate).lowerBound == openStart) {
                found.push_back(candidate);
            }
            return found;
        }

        const std::size_t closeEnd = closeStart + closing.size();
        const TextRange candidate = includingDelimiters ? TextRange{openStart, closeEnd}
                                                        : TextRange{openEnd, closeStart};
        searchStart = closeEnd;
        if (!requiringFullLines) {
            found.push_back(candidate);
            continue;
        }
        const TextRange lines = lineRange(text, candidate);
        const std::size_t ending = endingCharacterLength(text, closeEnd);
        const bool endsLine = lines.upperBound == closeEnd || (ending > 0 && lines.upperBound == closeEnd + ending);
        if (lines.lowerBound == openStart && endsLine) found.push_back(candidate);
    }
}

namespace {

// ---- Literal search: scalars compared exactly (after folding, when asked).

// A text folded scalar by scalar, remembering which source bytes every
// folded byte came from, so matches in the folded text map back to
// whole scalars of the source.
struct FoldedText {
    std::string folded;
    std::vector<std::size_t> sourceStart;  // per folded byte
    std::vector<std::size_t> sourceEnd;    // per folded byte
    std::vector<bool> unitStart;           // per folded byte: first byte of a scalar's output
};

bool isTurkic(const std::optional<std::string>& localeID) {
    if (!localeID) return false;
    const std::string language = icu::Locale(localeID->c_str()).getLanguage();
    return language == "tr" || language == "az";
}

std::string foldScalar(UChar32 scalar, bool ignoreCase, bool ignoreDiacritics, bool turkic) {
    icu::UnicodeString unit(scalar);
    if (ignoreCase) unit.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    // Only diacritic folding decomposes: a literal search does not equate
    // a precomposed letter with its decomposed spelling otherwise.
    if (ignoreDiacritics) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(unit, status) : unit;
        unit.remove();
        for (std::int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) unit.append(c);
            i += U16_LENGTH(c);
        }
    }
    std::string out;
    unit.toUTF8String(out);
    return out;
}

FoldedText foldForComparison(std::string_view text, bool ignoreCase, bool ignoreDiacritics, bool turkic) {
    FoldedText out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [scalar, length] = unicode::decodeScalar(text, at);
        const std::string piece = foldScalar(static_cast<UChar32>(scalar), ignoreCase, ignoreDiacritics, turkic);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            out.sourceStart.push_back(at);
            out.sourceEnd.push_back(at + length);
            out.unitStart.push_back(i == 0);
        }
        out.folded += piece;
        at += length;
    }
    return out;
}

std::vector<TextRange> literalSearch(std::string_view window, std::size_t base, std::string_view target,
                                     StringCompareOptions options, const std::optional<std::string>& localeID) {
    const bool ignoreCase = contains(options, StringCompareOptions::caseInsensitive);
    const bool ignoreDiacritics = contains(options, StringCompareOptions::diacriticInsensitive);
    std::vector<TextRange> found;
    if (!ignoreCase && !ignoreDiacritics) {
        for (std::size_t at = window.find(target); at != npos; at = window.find(target, at + target.size())) {
            found.push_back({base + at, base + at + target.size()});
        }
        return found;
    }
    const bool turkic = isTurkic(localeID);
    const FoldedText haystack = foldForComparison(window, ignoreCase, ignoreDiacritics, turkic);
    const std::string needle = foldForComparison(target, ignoreCase, ignoreDiacritics, turkic).folded;
    if (needle.empty()) return found;
    const std::string& folded = haystack.folded;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = folded.find(needle, from);
        if (start == npos) return found;
        const std::size_t end = start + needle.size();
        const bool aligned = haystack.unitStart[start] && (end == folded.size() || haystack.unitStart[end]);
        if (!aligned) {
            from = start + 1;
            continue;
        }
        std::size_t sourceEnd = haystack.sourceEnd[end - 1];
        // Marks folded away after the match belong to its last character.
        const std::size_t nextSource = end < folded.size() ? haystack.sourceStart[end] : window.size();
        if (ignoreDiacritics) sourceEnd = nextSource;
        found.push_back({base + haystack.sourceStart[start], base + sourceEnd});
        from = end;
    }
}

// ---- Collation search: ICU's string search, on character boundaries.

// UTF-16 copy of a UTF-8 text with the byte offset of every UTF-16 index
// (one past the end included). Malformed bytes become U+FFFD.
struct Utf16Text {
    icu::UnicodeString text;
    std::vector<std::size_t> byteOffset;
};

Utf16Text toUtf16(std::string_view utf8) {
    Utf16Text out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, length, scalar);
        if (scalar < 0) scalar = 0xFFFD;
        out.text.append(scalar);
        out.byteOffset.resize(static_cast<std::size_t>(out.text.length()), static_cast<std::size_t>(start));
    }
    out.byteOffset.push_back(utf8.size());
    return out;
}

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
struct SearchCloser {
    void operator()(UStringSearch* search) const { usearch_close(search); }
};
struct BreakCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

CollatorPtr makeCollator(const char* locale, UCollationStrength strength, bool caseLevel, UErrorCode& status) {
    CollatorPtr collator(ucol_open(locale, &status));
    if (U_FAILURE(status)) return nullptr;
    ucol_setStrength(collator.get(), strength);
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (caseLevel) ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

// Without options texts are equal when canonically equivalent (identical
// strength compares their normalized forms); case-insensitive ignores
// tertiary differences, diacritic-insensitive secondary ones. The string
// search itself compares collation elements up to tertiary strength at
// most and ignores the case level, so a case-sensitive search without
// diacritics checks every candidate again with a case-level collator.
std::vector<TextRange> collationSearch(std::string_view text, TextRange range, std::string_view target,
                                       StringCompareOptions options, const std::optional<std::string>& localeID) {
    const bool ignoreCase = contains(options, StringCompareOptions::caseInsensitive);
    const bool ignoreDiacritics = contains(options, StringCompareOptions::diacriticInsensitive);
    const UCollationStrength strength = ignoreDiacritics ? UCOL_PRIMARY
                                        : ignoreCase     ? UCOL_SECONDARY
                                                         : UCOL_IDENTICAL;
    const char* locale = localeID ? localeID->c_str() : "";
    std::vector<TextRange> found;

    UErrorCode status = U_ZERO_ERROR;
    CollatorPtr collator = makeCollator(locale, strength, false, status);
    CollatorPtr caseCheck;
    if (ignoreDiacritics && !ignoreCase) caseCheck = makeCollator(locale, UCOL_PRIMARY, true, status);
    if (U_FAILURE(status)) return found;

    const Utf16Text haystack = toUtf16(text);
    const icu::UnicodeString needle = icu::UnicodeString::fromUTF8(icu::StringPiece(target.data(), static_cast<std::int32_t>(target.size())));
    std::unique_ptr<UBreakIterator, BreakCloser> characters(
        ubrk_open(UBRK_CHARACTER, "", haystack.text.getBuffer(), haystack.text.length(), &status));
    std::unique_ptr<UStringSearch, SearchCloser> search(
        usearch_openFromCollator(needle.getBuffer(), needle.length(), haystack.text.getBuffer(),
                                 haystack.text.length(), collator.get(), characters.get(), &status));
    // Candidates overlapping earlier ones too, so that one rejected by the
    // range or the case check does not hide a later match inside it.
    usearch_setAttribute(search.get(), USEARCH_OVERLAP, USEARCH_ON, &status);
    if (U_FAILURE(status)) return found;

    // Each search starts at a scalar boundary past the last candidate:
    // usearch_next can report the last match of a text again and again, and
    // usearch_following moves a start inside a surrogate pair back to the
    // pair, so progress is enforced here.
    auto from = static_cast<std::int32_t>(
        std::lower_bound(haystack.byteOffset.begin(), haystack.byteOffset.end(), range.lowerBound) -
        haystack.byteOffset.begin());
    while (from < haystack.text.length()) {
        const std::int32_t start = usearch_following(search.get(), from, &status);
        if (U_FAILURE(status) || start == USEARCH_DONE || start < from) break;
        const std::int32_t end = start + usearch_getMatchedLength(search.get());
        const TextRange match{haystack.byteOffset[static_cast<std::size_t>(start)],
                              haystack.byteOffset[static_cast<std::size_t>(end)]};
        if (match.lowerBound >= range.upperBound) break;
        const bool accepted =
            end > start && match.upperBound <= range.upperBound &&
            (!caseCheck || ucol_strcoll(caseCheck.get(), needle.getBuffer(), needle.length(),
                                        haystack.text.getBuffer() + start, end - start) == UCOL_EQUAL);
        if (accepted) {
            found.push_back(match);
            from = end;
        } else {
            from = start + U16_LENGTH(haystack.text.char32At(start));
        }
    }
    return found;
}

}  // namespace

std::vector<TextRange> occurrenceRanges(std::string_view text, std::string_view target,
                                        StringCompareOptions options, std::optional<TextRange> searchRange,
                                        const std::optional<std::string>& localeID) {
    if (target.empty()) return {};
    TextRange range = searchRange.value_or(TextRange{0, text.size()});
    range.upperBound = std::min(range.upperBound, text.size());
    if (range.lowerBound >= range.upperBound) return {};
    if (contains(options, StringCompareOptions::literal)) {
        return literalSearch(text.substr(range.lowerBound, range.length()), range.lowerBound, target, options,
                             localeID);
    }
    return collationSearch(text, range, target, options, localeID);
}

namespace {

bool isCharacterBoundary(std::string_view text, std::size_t position) {
    if (position == 0 || position >= text.size()) return true;
    const bool asciiAround = static_cast<unsigned char>(text[position - 1]) < 0x80 &&
                             static_cast<unsigned char>(text[position]) < 0x80;
    if (asciiAround) return !(text[position - 1] == '\r' && text[position] == '\n');

    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    bool boundary = true;
    if (U_SUCCESS(status)) {
        characters->setText(utext, status);
        boundary = U_SUCCESS(status) ? characters->isBoundary(static_cast<std::int32_t>(position)) : true;
    }
    utext_close(utext);
    return boundary;
}

}  // namespace

std::optional<std::size_t> indexAtUnicodeScalarOffset(std::string_view text, std::int64_t offset) {
    if (offset < 0) return std::nullopt;
    std::size_t at = 0;
    for (std::int64_t scalars = 0; scalars < offset; ++scalars) {
        if (at >= text.size()) return std::nullopt;
        at += unicode::decodeScalar(text, at).second;
    }
    if (!isCharacterBoundary(text, at)) return std::nullopt;
    return at;
}

std::optional<TextRange> rangeOfUnicodeScalarOffsets(std::string_view text, std::int64_t lower,
                                                     std::int64_t upper) {
    if (lower < 0) return std::nullopt;
    const auto lowerIndex = indexAtUnicodeScalarOffset(text, lower);
    const auto upperIndex = indexAtUnicodeScalarOffset(text, upper);
    if (!lowerIndex || !upperIndex || *upperIndex < *lowerIndex) return std::nullopt;
    return TextRange{*lowerIndex, *upperIndex};
}

}  // namespace nvk
