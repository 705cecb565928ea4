#pragma once
// Fuzzy matching of a query against one text or a list of texts, insensitive
// to case and diacritics (a capital É matches a small e).
//
// The query is split into words at white space (Unicode White_Space, line
// breaks included); empty pieces are dropped. A query without words matches
// everything, even an empty list. Otherwise every query word must be found
// in at least one of the texts (each word may be found in a different text;
// order does not matter):
//   anywhere   - as a substring of the folded text;
//   wordPrefix - as a prefix of one of the folded text's words.
//
// Folding is full Unicode case folding with nonspacing marks removed after
// canonical decomposition, then recomposed (NFC). It is not locale
// specific: the Turkish dotless i folds as everywhere else.
//
// Cost: fuzzyMatches() folds the query and every text on each call (pure
// ASCII text takes a fast path without ICU). To filter a list repeatedly,
// fold once: FuzzyMatchQuery holds the folded query words and
// FoldedSearchText a folded text with its word bounds; matching them is
// then a plain byte search. Everything here is pure and safe from any
// thread.

#include <concepts>
#include <cstddef>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk {

enum class FuzzyMatchMode {
    anywhere,
    wordPrefix,
};

// The case- and diacritic-folded form of text (UTF-8).
std::string foldForSearch(std::string_view text);

// A folded text and the byte bounds of its words, computed once.
class FoldedSearchText {
public:
    explicit FoldedSearchText(std::string_view text);

    const std::string& folded() const noexcept { return folded_; }
    std::size_t wordCount() const noexcept { return words_.size(); }
    std::string_view word(std::size_t index) const {
        return std::string_view(folded_).substr(words_[index].first, words_[index].second);
    }

private:
    std::string folded_;
    std::vector<std::pair<std::size_t, std::size_t>> words_;  // offset, length
};

// A query folded and split into words once.
class FuzzyMatchQuery {
public:
    explicit FuzzyMatchQuery(std::string_view query);

    bool hasWords() const noexcept { return !words_.empty(); }
    const std::vector<std::string>& words() const noexcept { return words_; }

    bool matches(const FoldedSearchText& text, FuzzyMatchMode mode) const;
    bool matches(std::span<const FoldedSearchText> texts, FuzzyMatchMode mode) const;
    // Folds text for this call only.
    bool matches(std::string_view text, FuzzyMatchMode mode) const;

private:
    std::vector<std::string> words_;
};

// Whether query matches the list of texts as a whole.
bool fuzzyMatches(std::span<const std::string_view> texts, std::string_view query, FuzzyMatchMode mode);

// Whether query matches text.
inline bool fuzzyMatches(std::string_view text, std::string_view query, FuzzyMatchMode mode) {
    return fuzzyMatches(std::span<const std::string_view>(&text, 1), query, mode);
}

// Any range of texts.
template <std::ranges::input_range Texts>
    requires std::convertible_to<std::ranges::range_reference_t<Texts>, std::string_view>
bool fuzzyMatches(const Texts& texts, std::string_view query, FuzzyMatchMode mode) {
    std::vector<std::string_view> views;
    if constexpr (std::ranges::sized_range<Texts>) views.reserve(std::ranges::size(texts));
    for (const auto& text : texts) views.emplace_back(text);
    return fuzzyMatches(std::span<const std::string_view>(views), query, mode);
}

}  // namespace nvk
