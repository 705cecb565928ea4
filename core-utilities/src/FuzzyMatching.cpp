/*
 * Matches a query against texts word by word after folding case and diacritics on both sides, so
 * that the comparison itself is a plain byte search. Each query word must be found, but different
 * words may be found in different texts. FoldedSearchText and FuzzyMatchQuery keep their folded
 * form for reuse, while fuzzyMatches builds both for a single call.
 */
#include "nvk/FuzzyMatching.h"

#include "UnicodeText.h"

#include <algorithm>

namespace nvk {

namespace {

// Byte bounds of the words of a folded text.
std::vector<std::pair<std::size_t, std::size_t>> wordBounds(std::string_view text) {
    // Pairs of offset and length, not start and end: "ab  c" gives {0, 2} and {4, 1}.
    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t wordStart = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [scalar, length] = unicode::decodeScalar(text, at);
        if (unicode::isWhiteSpace(scalar)) {
            if (wordStart != std::string_view::npos) words.emplace_back(wordStart, at - wordStart);
            wordStart = std::string_view::npos;
        } else if (wordStart == std::string_view::npos) {
            wordStart = at;
        }
        at += length;
    }
    if (wordStart != std::string_view::npos) words.emplace_back(wordStart, text.size() - wordStart);
    return words;
}

bool wordFound(std::string_view word, const FoldedSearchText& text, FuzzyMatchMode mode) {
    // This mode also matches inside a word: "cat" is found in "concatenate" here, but not by the
    // word-start test below.
    if (mode == FuzzyMatchMode::anywhere) return text.folded().find(word) != std::string::npos;
    for (std::size_t i = 0; i < text.wordCount(); ++i) {
        if (text.word(i).starts_with(word)) return true;
    }
    return false;
}

}  // namespace

std::string foldForSearch(std::string_view text) {
    return unicode::foldCaseAndDiacritics(text);
}

// words_ holds offsets into folded_, so folded_ must be declared first in the class to be
// initialized first.
FoldedSearchText::FoldedSearchText(std::string_view text)
    : folded_(foldForSearch(text)), words_(wordBounds(folded_)) {}

FuzzyMatchQuery::FuzzyMatchQuery(std::string_view query) {
    // Split before folding so that folding cannot merge words.
    for (const auto& [offset, length] : wordBounds(query)) {
        std::string folded = foldForSearch(query.substr(offset, length));
        // A word that folds to nothing is dropped, since an empty needle would be found in any
        // text.
        if (!folded.empty()) words_.push_back(std::move(folded));
    }
}

bool FuzzyMatchQuery::matches(std::span<const FoldedSearchText> texts, FuzzyMatchMode mode) const {
    // A query without words matches even an empty list of texts; a query with words never does.
    return std::ranges::all_of(words_, [&](const std::string& word) {
        return std::ranges::any_of(texts, [&](const FoldedSearchText& text) { return wordFound(word, text, mode); });
    });
}

bool FuzzyMatchQuery::matches(const FoldedSearchText& text, FuzzyMatchMode mode) const {
    return matches(std::span<const FoldedSearchText>(&text, 1), mode);
}

bool FuzzyMatchQuery::matches(std::string_view text, FuzzyMatchMode mode) const {
    if (words_.empty()) return true;
    return matches(FoldedSearchText(text), mode);
}

bool fuzzyMatches(std::span<const std::string_view> texts, std::string_view query, FuzzyMatchMode mode) {
    const FuzzyMatchQuery folded(query);
    if (!folded.hasWords()) return true;
    std::vector<FoldedSearchText> foldedTexts;
    foldedTexts.reserve(texts.size());
    for (const auto text : texts) foldedTexts.emplace_back(text);
    return folded.matches(foldedTexts, mode);
}

}  // namespace nvk
