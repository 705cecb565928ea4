/*
 * Renders coding keys and paths as text and converts key names between camel case and snake case.
 * ASCII text mostly takes short byte loops, while other text goes through ICU for its case
 * mapping. convertsFromSnakeCaseTo repeats the rules of convertFromSnakeCase without building the
 * result, so the two must change together: if they differ, a key lookup by comparison and one by
 * converted text would disagree.
 */
#include "CodingInternals.h"
#include "nvk/CodingKey.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace nvk {

CodingKey CodingKey::index(std::size_t n) {
    return CodingKey{"Index " + std::to_string(n), static_cast<std::int64_t>(n)};
}

std::string CodingKey::description() const {
    return "CodingKeys(stringValue: \"" + stringValue + "\", intValue: " +
           (intValue ? std::to_string(*intValue) : std::string("nil")) + ")";
}

// Joins the keys' string values with dots; array positions appear as index() words them, as in
// "items.Index 2.name".
std::string codingPathDescription(const CodingPath& path) {
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) text += '.';
        text += key.stringValue;
    }
    return text;
}

namespace {

bool isAllASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Code points with their byte offsets, so that words can be cut from the
// original text.
struct CodePoints {
    std::vector<UChar32> points;
    std::vector<std::size_t> offsets;  // one more than points: the end
};

// Splits UTF-8 into code points. U8_NEXT advances i itself and yields a negative value for
// ill-formed bytes, so the loop still moves on and the offsets stay in step with the points. The
// closing offset lets a range that ends at the last point be cut like the others.
CodePoints codePoints(std::string_view text) {
    CodePoints result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        result.offsets.push_back(static_cast<std::size_t>(i));
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        result.points.push_back(c);
    }
    result.offsets.push_back(text.size());
    return result;
}

bool isUpperCaseLetter(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

bool isLowerCaseLetter(UChar32 c) { return u_charType(c) == U_LOWERCASE_LETTER; }

// Marks belong to the character before them: the rule steps by characters.
bool isMark(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// The root locale keeps the result independent of the machine's language: "I" becomes "i" even
// under Turkish settings. On the ICU path ill-formed UTF-8 comes back as U+FFFD.
std::string lowercased(std::string_view text) {
    if (isAllASCII(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

// The first letter in upper case, the rest lower case.
std::string capitalized(std::string_view text) {
    if (isAllASCII(text)) {
        std::string result = lowercased(text);
        if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
        return result;
    }
    const auto points = codePoints(text);
    if (points.points.empty()) return {};
    std::string first;
    // Title case rather than upper case, which differs for letters such as U+01C6. Only the first
    // code point is mapped here; offsets[1] is where the rest begins.
    icu::UnicodeString(u_totitle(points.points.front())).toUTF8String(first);
    return first + lowercased(text.substr(points.offsets[1]));
}

}  // namespace

// Cuts the key before capitals, joins the words with "_" and lower-cases the result. For
// "myURLProperty" the first capital is at 2 and the next lower-case letter at 6, so the words are
// [0,2) "my", [2,5) "URL" and, from 5, "Property", giving "my_url_property".
std::string convertToSnakeCase(std::string_view key) {
    if (key.empty()) return {};
    const auto text = codePoints(key);
    const auto& cp = text.points;
    const std::size_t n = cp.size();
    std::vector<std::pair<std::size_t, std::size_t>> words;  // code-point ranges
    std::size_t wordStart = 0;
    // Starting at 1 means a capital at the very front opens no new word, so the first word is
    // never empty.
    std::size_t searchFrom = 1;
    while (true) {
        std::size_t upper = searchFrom;
        while (upper < n && !isUpperCaseLetter(cp[upper])) ++upper;
        if (upper >= n) break;
        words.emplace_back(wordStart, upper);
        std::size_t lower = upper;
        while (lower < n && !isLowerCaseLetter(cp[lower])) ++lower;
        // In "userID" no lower-case letter follows the capital at 4, so "ID" stays together and
        // the result is "user_id".
        if (lower >= n) {
            // A run of capitals to the end is one word.
            wordStart = upper;
            break;
        }
        // Skips combining marks after the capital, so that a decomposed accented capital followed
        // by a lower-case letter still counts as a single capital.
        std::size_t afterUpper = upper + 1;
        while (afterUpper < n && isMark(cp[afterUpper])) ++afterUpper;
        if (lower == afterUpper) {
            wordStart = upper;
        } else {
            // The run of capitals is a word up to the capital that starts
            // the lower-case word.
            std::size_t beforeLower = lower - 1;
            while (beforeLower > upper && isMark(cp[beforeLower])) --beforeLower;
            words.emplace_back(upper, beforeLower);
            wordStart = beforeLower;
        }
        // The point at lower is a lower-case letter, so the search for the next capital can resume
        // just past it.
        searchFrom = lower + 1;
    }
    words.emplace_back(wordStart, n);

    std::string joined;
    for (const auto& [begin, end] : words) {
        if (!joined.empty()) joined += '_';
        joined += key.substr(text.offsets[begin], text.offsets[end] - text.offsets[begin]);
    }
    // Lower-casing waits until the words are cut, because it can change byte lengths and the
    // offsets refer to the original key.
    return lowercased(joined);
}

// Joins the pieces between underscores in camel case and keeps the underscores around the key:
// "_first__name_" becomes "_firstName_". A key that is empty, all underscores or without an inner
// underscore comes back unchanged, capitals included, so "_URL_" stays as it is.
std::string convertFromSnakeCase(std::string_view key) {
    const auto first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const auto last = key.find_last_not_of('_');
    const std::string_view core = key.substr(first, last - first + 1);
    if (core.find('_') == std::string_view::npos) return std::string(key);
    if (isAllASCII(core)) {
        // The common case without ICU: each piece lower-cased, every piece
        // after the first with its first letter in upper case.
        std::string result(key.substr(0, first));
        result.reserve(key.size());
        bool firstPiece = true;
        for (std::size_t i = 0; i < core.size();) {
            if (core[i] == '_') {
                ++i;
                continue;
            }
            const auto end = std::min(core.find('_', i), core.size());
            for (std::size_t j = i; j < end; ++j) {
                char c = core[j];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                // Runs after the lower-casing above, so "user_ID" gives "userId". A piece that
                // starts with a digit has no letter raised.
                if (!firstPiece && j == i && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                result += c;
            }
            firstPiece = false;
            i = end;
        }
        result += key.substr(last + 1);
        return result;
    }

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= core.size()) {
        const auto end = std::min(core.find('_', start), core.size());
        // Runs of underscores produce empty pieces, which are skipped and so add nothing to the
        // result.
        if (end > start) pieces.push_back(core.substr(start, end - start));
        start = end + 1;
    }
    std::string result(key.substr(0, first));
    if (pieces.size() == 1) {
        result += core;
    } else {
        result += lowercased(pieces.front());
        for (std::size_t i = 1; i < pieces.size(); ++i) result += capitalized(pieces[i]);
    }
    result += key.substr(last + 1);
    return result;
}

bool detail::convertsFromSnakeCaseTo(std::string_view key, std::string_view converted) {
    // Without "_" a key stays as it is.
    if (key.find('_') == std::string_view::npos) return key == converted;
    // Words between "_" and no "_" around them: the common keys, compared
    // as they convert, up to the first difference.
    if (key.front() != '_' && key.back() != '_') {
        std::size_t at = 0;
        bool wordStart = false;
        for (const char raw : key) {
            // ICU's mapping can change the byte length, so comparing byte by byte stops here and
            // the full conversion decides.
            if (static_cast<unsigned char>(raw) >= 0x80) return convertFromSnakeCase(key) == converted;
            if (raw == '_') {
                wordStart = true;
                continue;
            }
            char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
            if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            wordStart = false;
            if (at >= converted.size() || converted[at] != c) {
                // A later non-ASCII character makes it ICU's case.
                const bool ascii = std::all_of(key.begin(), key.end(),
                                               [](char k) { return static_cast<unsigned char>(k) < 0x80; });
                return !ascii && convertFromSnakeCase(key) == converted;
            }
            ++at;
        }
        // The converted key must be used up too: "a_b" matches "aB" but not "aBc".
        return at == converted.size();
    }
    // One pass for what convertFromSnakeCase decides on: where the
    // underscores around the key end, whether there are words to join,
    // whether ICU is needed.
    std::size_t first = std::string_view::npos;
    std::size_t last = 0;
    std::size_t underscores = 0;  // after first
    bool ascii = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '_') {
            if (first != std::string_view::npos) ++underscores;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (first == std::string_view::npos) first = i;
        last = i;
    }
    if (first == std::string_view::npos) return key == converted;
    // Underscores between first and last: the interior ones.
    const std::size_t trailing = key.size() - 1 - last;
    // If every underscore after first is a trailing one, there is nothing to join and the key
    // stands unchanged. "__id_" has 1 and 1; "_a_b__" has 3 against 2 trailing, so one lies
    // inside.
    if (underscores == trailing) return key == converted;
    if (!ascii) return convertFromSnakeCase(key) == converted;
    // convertFromSnakeCase's ASCII form, compared as it goes.
    const std::string_view leading = key.substr(0, first);
    const std::string_view after = key.substr(last + 1);
    // The length test keeps the two ends from overlapping. For the key "_a_b_", a converted text
    // of "_" would pass both the prefix and the suffix test, and the length of middle below would
    // wrap around.
    if (converted.size() < leading.size() + after.size() || !converted.starts_with(leading) ||
        !converted.ends_with(after)) {
        return false;
    }
    const std::string_view core = key.substr(first, last - first + 1);
    const std::string_view middle = converted.substr(leading.size(), converted.size() - leading.size() - after.size());
    std::size_t at = 0;
    bool wordStart = false;
    for (const char raw : core) {
        if (raw == '_') {
            wordStart = at > 0;
            continue;
        }
        char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
        if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        wordStart = false;
        if (at >= middle.size() || middle[at] != c) return false;
        ++at;
    }
    return at == middle.size();
}

}  // namespace nvk
