/*
 * Trims, matches, re-cases and cuts UTF-8 text in whole user-perceived characters (grapheme
 * clusters), so that an accent is not split from its letter. The prefix and suffix functions rest
 * on the matched-length helpers, which return a byte length in the text or npos; zero means that
 * an empty affix matched. ASCII input often takes a shorter path that avoids segmentation or ICU.
 * Functions returning string_view point into the caller's text, which must outlive the result.
 */
#include "nvk/StringHelpers.h"

#include <algorithm>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TextSegmentation.h"

namespace nvk {

using detail::graphemeBoundaries;
using detail::graphemeBoundariesFromEnd;

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Two characters (grapheme clusters) are equal when canonically equivalent.
bool sameCharacter(std::string_view a, std::string_view b) {
    // An e-acute stored as one scalar equals an e followed by a combining acute. Equal bytes skip
    // the key computation.
    return a == b || detail::canonicalKey(a) == detail::canonicalKey(b);
}

// The byte length of the prefix of `text` that matches `prefix` character
// by character, or npos.
std::size_t matchedPrefixLength(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return 0;
    // Equal bytes are not enough: "e" is no prefix of an e followed by a combining accent, because
    // the two form one character. In that case the boundary test fails and the slower path
    // decides.
    if (text.starts_with(prefix) && detail::isAscii(prefix) &&
        detail::isGraphemeBoundary(text, prefix.size())) {
        return prefix.size();
    }
    const auto wanted = graphemeBoundaries(prefix);
    const std::size_t count = wanted.size() - 1;
    // n characters have n + 1 boundaries, and only as many characters as the prefix has are
    // segmented.
    const auto have = graphemeBoundaries(text, count);
    if (have.size() - 1 < count) return std::string_view::npos;
    for (std::size_t i = 0; i < count; ++i) {
        if (!sameCharacter(text.substr(have[i], have[i + 1] - have[i]),
                           prefix.substr(wanted[i], wanted[i + 1] - wanted[i]))) {
            return std::string_view::npos;
        }
    }
    // Measured in the text, not the prefix: a composed e-acute has 2 bytes and the decomposed form
    // 3, so the two lengths can differ.
    return have[count];
}

std::size_t matchedSuffixLength(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) return 0;
    if (text.ends_with(suffix) && detail::isAscii(suffix) &&
        detail::isGraphemeBoundary(text, text.size() - suffix.size())) {
        return suffix.size();
    }
    // These boundaries run from the end toward the start, so have[i + 1] is where a character
    // begins and have[i] where it ends.
    const auto wanted = graphemeBoundariesFromEnd(suffix, std::string_view::npos);
    const std::size_t count = wanted.size() - 1;
    const auto have = graphemeBoundariesFromEnd(text, count);
    if (have.size() - 1 < count) return std::string_view::npos;
    for (std::size_t i = 0; i < count; ++i) {
        if (!sameCharacter(text.substr(have[i + 1], have[i] - have[i + 1]),
                           suffix.substr(wanted[i + 1], wanted[i] - wanted[i + 1]))) {
            return std::string_view::npos;
        }
    }
    return text.size() - have[count];
}

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The byte length of the prefix of `text` that matches `prefix` ignoring
// case, ending on a character boundary, or npos.
std::size_t matchedPrefixLengthIgnoringCase(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return 0;
    if (detail::isAscii(prefix) && text.size() >= prefix.size() && detail::isAscii(text.substr(0, prefix.size())) &&
        detail::isGraphemeBoundary(text, prefix.size())) {
        return asciiEqualIgnoringCase(text.substr(0, prefix.size()), prefix) ? prefix.size() : std::string_view::npos;
    }
    const std::u16string wanted = detail::foldedKey(prefix);
    const auto boundaries = graphemeBoundaries(text);
    std::u16string have;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        // Keys are compared as accumulated text, not character against character, so one character
        // with a longer key can match several characters of the prefix.
        have += detail::foldedKey(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        if (have == wanted) return boundaries[i + 1];
        // Once the key is as long as the wanted one without being equal, or has diverged from it,
        // further characters cannot repair it.
        if (have.size() >= wanted.size() || !wanted.starts_with(have)) break;
    }
    return std::string_view::npos;
}

std::string titleCasedCharacter(std::string_view character) {
    icu::UnicodeString unicode = toUnicode(character);
    // The flag leaves everything after the title-cased letter as it is. Title case differs from
    // upper case for digraph letters such as U+01C6, which becomes U+01C5 rather than U+01C4.
    unicode.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_NO_LOWERCASE);
    return toUTF8(unicode);
}

std::string upperCased(std::string_view text) {
    if (detail::isAscii(text)) {
        std::string result(text);
        for (auto& c : result) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        return result;
    }
    icu::UnicodeString unicode = toUnicode(text);
    // The root locale keeps the result independent of the user's language, such as the Turkish
    // dotted I. The text may grow: a sharp s becomes "SS".
    unicode.toUpper(icu::Locale::getRoot());
    return toUTF8(unicode);
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A path made only of slashes has been cut to "/"; without this test its last component would
    // be empty.
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view deletingPathExtension(std::string_view component) {
    const auto dot = component.rfind('.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot == std::string_view::npos || dot == 0) return component;
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    return component.substr(0, dot);
}

}  // namespace

std::string capitalizingFirstLetter(std::string_view text) {
    if (text.empty()) return std::string(text);
    std::size_t length = 0;
    const char32_t first = detail::decodeForward(text, 0, length);
    // Only the very first scalar is considered, so "1st" comes back unchanged rather than having
    // its "s" raised.
    if (!u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC)) return std::string(text);
    const auto boundaries = graphemeBoundaries(text, 1);
    const std::size_t end = boundaries.back();
    return upperCased(text.substr(0, end)) + std::string(text.substr(end));
}

// The count is in bytes, so a reader knows where the text ends even if it contains ':'. "ab"
// becomes "2:ab".
std::string lengthPrefixed(std::string_view text) {
    std::string out = std::to_string(text.size());
    out += ':';
    out += text;
    return out;
}

// "/docs/my-file_name.txt" is reduced to "my-file_name", then "my file name", then "My File Name".
// Letters after the first of each word keep their case.
std::string humanizedFileName(std::string_view path) {
    std::string name(deletingPathExtension(lastPathComponent(path)));
    std::replace(name.begin(), name.end(), '-', ' ');
    std::replace(name.begin(), name.end(), '_', ' ');
    std::string result;
    result.reserve(name.size());
    std::size_t start = 0;
    while (true) {
        const auto space = name.find(' ', start);
        const std::string_view piece = std::string_view(name).substr(
            start, space == std::string::npos ? std::string::npos : space - start);
        // Adjacent separators give an empty piece, which has no first character to raise; its
        // space is still written, so runs of spaces keep their length.
        if (!piece.empty()) {
            const std::size_t firstEnd = graphemeBoundaries(piece, 1).back();
            result += titleCasedCharacter(piece.substr(0, firstEnd));
            result += piece.substr(firstEnd);
        }
        if (space == std::string::npos) break;
        result += ' ';
        start = space + 1;
    }
    return result;
}

// Empty text counts as blank.
bool isBlank(std::string_view text) {
    if (detail::isAscii(text)) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    }
    // A character is white space when its first scalar is.
    const auto boundaries = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::size_t length = 0;
        if (!detail::isWhiteSpaceScalar(detail::decodeForward(text, boundaries[i], length))) return false;
    }
    return true;
}

std::optional<std::string_view> nilIfBlank(std::string_view text) {
    if (isBlank(text)) return std::nullopt;
    // The text is returned as it came, with surrounding white space kept.
    return text;
}

std::optional<std::string> validatedTrimmed(std::string_view text, const CharacterSet& allowedCharacters,
                                            bool allowsEmpty) {
    // Trimming comes before the check, so white space at the ends need not be in the allowed set,
    // while white space inside must be.
    const std::string_view trimmed = detail::trimScalars(text, detail::isWhiteSpaceScalar);
    if (trimmed.empty()) {
        if (!allowsEmpty) return std::nullopt;
        return std::string();
    }
    std::size_t offset = 0, length = 0;
    while (offset < trimmed.size()) {
        if (!allowedCharacters(detail::decodeForward(trimmed, offset, length))) return std::nullopt;
        offset += length;
    }
    return std::string(trimmed);
}

std::string_view removingPrefix(std::string_view text, std::string_view prefix) {
    const std::size_t length = matchedPrefixLength(text, prefix);
    return length == std::string_view::npos ? text : text.substr(length);
}

std::string_view removingSuffix(std::string_view text, std::string_view suffix) {
    const std::size_t length = matchedSuffixLength(text, suffix);
    return length == std::string_view::npos ? text : text.substr(0, text.size() - length);
}

std::string removingPrefixes(std::string_view text, std::span<const std::string_view> prefixes) {
    // Each prefix is tried once, in the order given, on what the earlier ones left. "abc" with
    // "a", "b" gives "c", but with "b", "a" it gives "bc".
    for (const auto prefix : prefixes) text = removingPrefix(text, prefix);
    return std::string(text);
}

std::string removingPrefixes(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return removingPrefixes(text, std::span<const std::string_view>(prefixes.begin(), prefixes.size()));
}

std::string removingSuffixes(std::string_view text, std::span<const std::string_view> suffixes) {
    for (const auto suffix : suffixes) text = removingSuffix(text, suffix);
    return std::string(text);
}

std::string removingSuffixes(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    return removingSuffixes(text, std::span<const std::string_view>(suffixes.begin(), suffixes.size()));
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    return matchedPrefixLength(text, prefix) != std::string_view::npos;
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    return matchedPrefixLengthIgnoringCase(text, prefix) != std::string_view::npos;
}

std::string removingPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    const std::size_t length = matchedPrefixLengthIgnoringCase(text, prefix);
    return std::string(length == std::string_view::npos ? text : text.substr(length));
}

std::string truncated(std::string_view text, std::ptrdiff_t maxCharacters) {
    const auto n = static_cast<std::size_t>(std::max<std::ptrdiff_t>(maxCharacters, 0));
    // One character more than the limit is enough to tell whether anything is cut, without
    // segmenting a long text to its end.
    const auto boundaries = graphemeBoundaries(text, n + 1);
    if (boundaries.size() - 1 <= n) return std::string(text);
    // White space left at the cut is removed before the ellipsis: "hello world" at 6 gives "hello"
    // plus the ellipsis. The ellipsis comes on top of the limit, and a limit of zero or less turns
    // non-empty text into the ellipsis alone.
    std::string result(detail::trimScalars(text.substr(0, boundaries[n]), detail::isWhiteSpaceScalar));
    result += "\u2026";
    return result;
}

// Cuts a window of at most maxLength characters around the first match of the term. The search
// runs on folded keys, and the match is mapped back to a character index so that the cut falls on
// character boundaries.
std::string excerpt(std::string_view text, std::string_view term, std::ptrdiff_t contextLength,
                    std::ptrdiff_t maxLength) {
    const auto context = static_cast<std::size_t>(std::max<std::ptrdiff_t>(contextLength, 0));
    const auto length = static_cast<std::size_t>(std::max<std::ptrdiff_t>(maxLength, 0));
    const auto boundaries = graphemeBoundaries(text);
    const std::size_t count = boundaries.size() - 1;

    // The folded text, with the folded offset at which each character starts.
    std::optional<std::size_t> matchCharacter;
    if (!term.empty()) {
        const std::u16string wanted = detail::foldedKey(term);
        std::u16string folded;
        std::vector<std::size_t> starts;
        starts.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            starts.push_back(folded.size());
            folded += detail::foldedKey(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        }
        // The closing entry lets a match that ends with the text pass the end test below.
        starts.push_back(folded.size());
        // A term can fold to nothing, and an empty needle would be found at once, so wanted is
        // tested as well.
        for (std::size_t at = folded.find(wanted); at != std::u16string::npos && !wanted.empty();
             at = folded.find(wanted, at + 1)) {
            // A hit counts only if it begins and ends where characters do; otherwise the search
            // resumes one unit later. The starts never decrease, which the binary searches need.
            const auto begin = std::lower_bound(starts.begin(), starts.end(), at);
            if (begin == starts.end() || *begin != at) continue;
            if (!std::binary_search(starts.begin(), starts.end(), at + wanted.size())) continue;
            matchCharacter = static_cast<std::size_t>(begin - starts.begin());
            break;
        }
    }

    // Without a match the excerpt is the untrimmed beginning of the text.
    if (!matchCharacter) return std::string(text.substr(0, boundaries[std::min(length, count)]));
    // The inner min keeps the unsigned subtraction from wrapping: a match at 3 with context 10
    // starts at 0. A match at 50 with context 10 and length 30 covers characters 40 up to 70, or
    // to the end of a shorter text.
    const std::size_t first = *matchCharacter - std::min(*matchCharacter, context);
    const std::size_t last = std::min(first + length, count);
    return std::string(detail::trimScalars(text.substr(boundaries[first], boundaries[last] - boundaries[first]),
                                           detail::isSpaceScalar));
}

}  // namespace nvk
