#pragma once
// Text helpers over UTF-8 text. "Character" means what the platform counts
// as one: an extended grapheme cluster (a letter with its combining marks,
// an emoji ZWJ sequence, CR LF). Exact comparisons treat canonically
// equivalent characters as equal (precomposed é equals e + U+0301);
// case-insensitive ones also fold case, locale-independently.
//
// Nothing here reports an error: a failed validation, a missing prefix or
// an absent search term shows as nullopt or as the unchanged text. All
// functions are pure and may run on any thread.
//
// Cost: ASCII input takes byte-wise fast paths; other text is segmented
// and normalized with ICU, allocating per call.

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace nvk {

// U+00A0 NO-BREAK SPACE.
inline constexpr std::string_view nonBreakingSpace = "\u00A0";

// Unicode scalar membership test used as a character set.
using CharacterSet = std::function<bool(char32_t)>;

// ---- Case conversion and capitalisation ----

// Puts "_" between an ASCII lower-case letter or digit and a following
// ASCII upper-case letter, then lower-cases the whole text (Unicode default
// case mapping): userID -> user_id, appLaunch2Done -> app_launch2_done,
// URLSession -> urlsession. One pass over the bytes; ASCII text never
// allocates beyond the result.
std::string snakeCased(std::string_view text);

// The first character upper-cased (which may lengthen it: ß -> SS) when it
// is a letter; otherwise the text unchanged.
std::string capitalizingFirstLetter(std::string_view text);

// A title from a file path: the last path component without its extension,
// "-" and "_" read as spaces, and the first character of every
// space-separated piece title-cased (the rest kept):
// /tmp/quarterly-report_final.pdf -> Quarterly Report Final.
std::string humanizedFileName(std::string_view path);

// The text's length in bytes (decimal), ":" and the text: "ann_x" ->
// "5:ann_x". An identifier put into a key this way ends where its length
// says, so keys that join identifiers ("5:ann_x" "_" "ws" against "3:ann"
// "_" "x_ws") never read as another split, whatever the identifiers hold.
std::string lengthPrefixed(std::string_view text);

// ---- Blank tests and trimming ----

// True when every character is white space (line breaks included); the
// empty text is blank.
bool isBlank(std::string_view text);

// The text itself (a view of it), or nullopt when it is blank.
std::optional<std::string_view> nilIfBlank(std::string_view text);

// Trims white space and line breaks from both ends; then nullopt when the
// result is empty and !allowsEmpty, or when a scalar of it is not in
// allowedCharacters; else the trimmed text.
std::optional<std::string> validatedTrimmed(std::string_view text, const CharacterSet& allowedCharacters,
                                            bool allowsEmpty);

// ---- Prefixes and suffixes ----

// The text without `prefix` when it starts with it (character by
// character, canonical equivalence), else the text unchanged. The result
// is a view into `text`; an rvalue std::string gives a std::string.
std::string_view removingPrefix(std::string_view text, std::string_view prefix);
std::string_view removingSuffix(std::string_view text, std::string_view suffix);

template <class S>
    requires(std::same_as<S, std::string> && !std::is_lvalue_reference_v<S>)
std::string removingPrefix(S&& text, std::string_view prefix) {
    return std::string(removingPrefix(std::string_view(text), prefix));
}
template <class S>
    requires(std::same_as<S, std::string> && !std::is_lvalue_reference_v<S>)
std::string removingSuffix(S&& text, std::string_view suffix) {
    return std::string(removingSuffix(std::string_view(text), suffix));
}

// Removes each prefix (suffix) in list order, at most once, each only when
// the remainder at that moment starts (ends) with it:
// removingPrefixes("abab", {"a", "b"}) == "ab", ({"b", "a"}) == "bab".
std::string removingPrefixes(std::string_view text, std::span<const std::string_view> prefixes);
std::string removingPrefixes(std::string_view text, std::initializer_list<std::string_view> prefixes);
std::string removingSuffixes(std::string_view text, std::span<const std::string_view> suffixes);
std::string removingSuffixes(std::string_view text, std::initializer_list<std::string_view> suffixes);

// Whether text begins with prefix character by character (grapheme
// clusters, canonical equivalence): a prefix that ends inside one of the
// text's characters (a letter followed by a combining mark) does not match.
// Every text starts with the empty text.
bool hasPrefix(std::string_view text, std::string_view prefix);

// Anchored, case-insensitive (full case folding, no locale), canonical
// equivalence; matches end on a character boundary of the text. Every text
// starts with the empty text.
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);
std::string removingPrefixIgnoringCase(std::string_view text, std::string_view prefix);

// ---- Shortening ----

// Texts of at most maxCharacters characters unchanged; longer ones cut to
// maxCharacters characters, trimmed of white space and line breaks at both
// ends, followed by "…". A negative maximum counts as 0.
std::string truncated(std::string_view text, std::ptrdiff_t maxCharacters);

// Up to maxLength characters starting at most contextLength characters
// before the first case-insensitive occurrence of term, trimmed of white
// space (not line breaks) at both ends. When term does not occur (or is
// empty): the first maxLength characters, untrimmed. Negative lengths count
// as 0.
std::string excerpt(std::string_view text, std::string_view term, std::ptrdiff_t contextLength,
                     std::ptrdiff_t maxLength);

}  // namespace nvk
