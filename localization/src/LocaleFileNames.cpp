/*
 * Maps a locale to the base name of its string file. localeFileName normalizes the identifier and
 * looks it up in a fixed table, then retries with ever shorter prefixes, and finally uses the
 * canonical language tag. Identifiers with characters outside a small ASCII set give an empty
 * name, both on the way in and on the way out. The index over the table is built once and shared
 * by later calls.
 */
#include "nvk/LocaleFileNames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <vector>

namespace nvk {
namespace {

// Identifiers must be lower case with hyphens, the form normalized produces, or they are never
// found; file names keep their own case. The array size must change with the rows: too many do not
// compile, and too few leave empty rows at the end. Regions that differ from their parent language
// need their own row, as "pt-ao" does: without it the prefix "pt" would select "pt" instead of
// "pt-PT".
constexpr std::array<LocaleFileNameRow, 151> kLocaleFileNames{{
    {"am", "am"},
    {"ar", "ar"},
    {"bg", "bg"},
    {"bg-bg", "bg"},
    {"bn", "bn"},
    {"bn-bd", "bn"},
    {"bs", "bs"},
    {"bs-ba", "bs"},
    {"ca", "ca"},
    {"ca-es", "ca"},
    {"cs", "cs"},
    {"cs-cz", "cs"},
    {"da", "da"},
    {"da-dk", "da"},
    {"de", "de"},
    {"de-de", "de"},
    {"el", "el"},
    {"el-gr", "el"},
    {"en", "en"},
    {"en-us", "en"},
    {"es", "es"},
    {"es-es", "es"},
    {"es-419", "es-419"},
    {"es-ar", "es-419"},
    {"es-bo", "es-419"},
    {"es-br", "es-419"},
    {"es-bz", "es-419"},
    {"es-cl", "es-419"},
    {"es-co", "es-419"},
    {"es-cr", "es-419"},
    {"es-cu", "es-419"},
    {"es-do", "es-419"},
    {"es-ec", "es-419"},
    {"es-gt", "es-419"},
    {"es-hn", "es-419"},
    {"es-jp", "es-419"},
    {"es-mx", "es-419"},
    {"es-ni", "es-419"},
    {"es-pa", "es-419"},
    {"es-pe", "es-419"},
    {"es-pr", "es-419"},
    {"es-py", "es-419"},
    {"es-sv", "es-419"},
    {"es-us", "es-419"},
    {"es-uy", "es-419"},
    {"es-ve", "es-419"},
    {"et", "et"},
    {"et-ee", "et"},
    {"fi", "fi"},
    {"fi-fi", "fi"},
    {"fr", "fr"},
    {"fr-fr", "fr"},
    {"fr-ca", "fr-CA"},
    {"gu", "gu"},
    {"gu-in", "gu"},
    {"hi", "hi"},
    {"hi-in", "hi"},
    {"hr", "hr"},
    {"hr-hr", "hr"},
    {"hu", "hu"},
    {"hu-hu", "hu"},
    {"hy", "hy"},
    {"hy-am", "hy"},
    {"id", "id"},
    {"id-id", "id"},
    {"is", "is"},
    {"is-is", "is"},
    {"it", "it"},
    {"it-it", "it"},
    {"ja", "ja"},
    {"ja-jp", "ja"},
    {"ka", "ka"},
    {"ka-ge", "ka"},
    {"kk", "kk"},
    {"kn", "kn"},
    {"kn-in", "kn"},
    {"ko", "ko"},
    {"ko-kr", "ko"},
    {"lt", "lt"},
    {"lv-lv", "lv"},
    {"mk", "mk"},
    {"mk-mk", "mk"},
    {"ml", "ml"},
    {"mn", "mn"},
    {"mr", "mr"},
    {"mr-in", "mr"},
    {"ms", "ms"},
    {"ms-my", "ms"},
    {"my", "my"},
    {"my-mm", "my"},
    {"nb", "nb"},
    {"nb-no", "nb"},
    {"nl", "nl"},
    {"nl-nl", "nl"},
    {"pa", "pa"},
    {"pl", "pl"},
    {"pl-pl", "pl"},
    {"pt", "pt"},
    {"pt-br", "pt"},
    {"pt-pt", "pt-PT"},
    {"pt-ao", "pt-PT"},
    {"pt-ch", "pt-PT"},
    {"pt-cv", "pt-PT"},
    {"pt-fr", "pt-PT"},
    {"pt-gq", "pt-PT"},
    {"pt-gw", "pt-PT"},
    {"pt-lu", "pt-PT"},
    {"pt-mo", "pt-PT"},
    {"pt-mz", "pt-PT"},
    {"pt-st", "pt-PT"},
    {"pt-tl", "pt-PT"},
    {"ro", "ro"},
    {"ro-ro", "ro"},
    {"ru", "ru"},
    {"ru-ru", "ru"},
    {"sk", "sk"},
    {"sk-sk", "sk"},
    {"sl", "sl"},
    {"sl-si", "sl"},
    {"so", "so"},
    {"so-so", "so"},
    {"sq", "sq"},
    {"sq-al", "sq"},
    {"sr", "sr"},
    {"sr-rs", "sr"},
    {"sv", "sv"},
    {"sv-se", "sv"},
    {"sw", "sw"},
    {"sw-tz", "sw"},
    {"ta", "ta"},
    {"ta-in", "ta"},
    {"te", "te"},
    {"te-in", "te"},
    {"th", "th"},
    {"th-th", "th"},
    {"tl", "tl"},
    {"tr", "tr"},
    {"tr-tr", "tr"},
    {"uk", "uk"},
    {"uk-ua", "uk"},
    {"ur", "ur"},
    {"vi", "vi"},
    {"vi-vn", "vi"},
    {"zh", "zh"},
    {"zh-hans", "zh"},
    {"zh-hans-cn", "zh"},
    {"zh-tw", "zh-Hant"},
    {"zh-hant", "zh-Hant"},
    {"zh-hant-tw", "zh-Hant"},
    {"zh-hk", "zh-HK"},
    {"zh-hant-hk", "zh-HK"},
}};

const std::unordered_map<std::string_view, std::string_view>& fileNameIndex() {
    // Initialization of a function-local static runs once even when threads race to it. The views
    // point into the constant table, which lives as long as the program.
    static const auto index = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        map.reserve(kLocaleFileNames.size());
        // emplace leaves an existing entry alone, so if an identifier is listed twice the first
        // row counts.
        for (const auto& row : kLocaleFileNames) map.emplace(row.identifier, row.fileName);
        return map;
    }();
    return index;
}

// Matches the table's spelling: "pt_BR" becomes "pt-br".
std::string normalized(std::string_view identifier) {
    std::string result(identifier);
    for (char& c : result) {
        if (c == '_') c = '-';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace

std::span<const LocaleFileNameRow> localeFileNames() { return kLocaleFileNames; }

// Allows only ASCII letters, digits, "-" and "_", and refuses an empty identifier. This keeps
// dots, slashes and ICU keywords such as "@calendar=" out of a file name. The ranges are written
// out so that the C locale has no influence.
bool isPlainLanguageTag(std::string_view identifier) {
    return !identifier.empty() && std::ranges::all_of(identifier, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string localeFileName(const Locale& locale) {
    if (!isPlainLanguageTag(locale.identifier())) return {};
    const auto& index = fileNameIndex();
    const std::string id = normalized(locale.identifier());
    // The full identifier goes first, so "zh-hk" gets "zh-HK" before the shorter "zh" is
    // considered.
    if (auto found = index.find(id); found != index.end()) return std::string(found->second);

    std::vector<std::string_view> parts;
    // Splits at hyphens and drops empty parts, so doubled or trailing separators do not matter.
    // The end is clamped to the length, and the step past it ends the loop.
    for (std::size_t start = 0; start <= id.size();) {
        const std::size_t end = std::min(id.find('-', start), id.size());
        if (end > start) parts.push_back(std::string_view(id).substr(start, end - start));
        start = end + 1;
    }
    // Drops one subtag at a time from the end: "zh-hant-mo" has three parts, so k = 2 tries
    // "zh-hant" and finds "zh-Hant"; "en-gb" starts at k = 1 and finds "en". The size test keeps
    // the unsigned subtraction from wrapping when the identifier held only separators, and a
    // single part skips the loop.
    for (std::size_t k = parts.size() == 0 ? 0 : parts.size() - 1; k >= 1; --k) {
        std::string prefix(parts[0]);
        for (std::size_t i = 1; i < k; ++i) {
            prefix += '-';
            prefix += parts[i];
        }
        if (auto found = index.find(prefix); found != index.end()) return std::string(found->second);
    }
    // For a language without a row, the file name is its canonical tag, so "cy_GB" gives "cy-GB".
    // The tag is checked again because canonicalizing can change the text.
    std::string canonical = Locale::canonicalLanguageIdentifier(locale.identifier());
    return isPlainLanguageTag(canonical) ? canonical : std::string();
}

}  // namespace nvk
