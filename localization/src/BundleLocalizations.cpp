/*
 * Works out which languages a bundle offers and which of them suit the user. bundleLocalizations
 * gathers names from the info dictionary, the .lproj folders and the development region into one
 * list without repeats. preferredLocalizations then walks the user's languages in order and picks
 * at most one name for each, comparing folded and maximized identifiers but returning the bundle's
 * own spelling. bundlePreferredLocalizations joins the two with the platform's language list.
 */
#include "nvk/BundleLocalizations.h"

#include "nvk/Locale.h"
#include "nvk/PlatformPreferredLanguages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace nvk {
namespace {

// Gives identifiers one spelling for comparison: "zh_Hant_TW" becomes "zh-hant-tw". The cast to
// unsigned char is needed because std::tolower is undefined for negative values.
std::string folded(std::string_view identifier) {
    std::string result(identifier);
    for (char& c : result) {
        if (c == '_') c = '-';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// A maximized identifier ("zh-hant-tw") and its language and script ("zh-hant").
struct Subtags {
    std::string languageAndScript;
    std::string full;
};

Subtags maximized(std::string_view identifier) {
    const std::string full = folded(Locale::maximizedLanguageIdentifier(identifier));
    // A missing hyphen gives npos, which min turns into the string's length, so a bare language is
    // kept whole.
    const std::size_t first = std::min(full.find('-'), full.size());
    std::size_t cut = first;
    if (first < full.size()) {
        const std::size_t second = std::min(full.find('-', first + 1), full.size());
        // A script subtag has four letters. In "zh-hant-tw" the hyphens are at 2 and 7, so 7 - 2 -
        // 1 = 4 and the cut is "zh-hant"; in "en-us" the second part has 2 letters and the cut
        // stays at "en".
        if (second - first - 1 == 4) cut = second;
    }
    return {full.substr(0, cut), full};
}

bool hasRegion(std::string_view identifier) {
    const std::string id = folded(identifier);
    std::size_t start = 0;
    int index = 0;
    while (start <= id.size()) {
        const std::size_t end = std::min(id.find('-', start), id.size());
        const std::string_view part = std::string_view(id).substr(start, end - start);
        // The first part is the language, which may also have two letters, so it is skipped. A
        // region is two letters, or three characters starting with a digit as in "es-419".
        if (index > 0 && (part.size() == 2 || (part.size() == 3 && std::isdigit(static_cast<unsigned char>(part[0]))))) {
            return true;
        }
        ++index;
        start = end + 1;
    }
    return false;
}

// Keeps the order of first insertion and drops empty names. The comparison is exact, so "pt-BR"
// and "pt_BR" would both stay.
void addUnique(std::vector<std::string>& list, std::string value) {
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::optional<std::string> bundleDevelopmentLocalization(const Bundle& bundle) {
    const auto& info = bundle.infoDictionary();
    if (!info) return std::nullopt;
    const PropertyList* region = info->find("CFBundleDevelopmentRegion");
    if (!region || !region->string() || region->string()->empty()) return std::nullopt;
    return *region->string();
}

std::vector<std::string> bundleLocalizations(const Bundle& bundle) {
    std::vector<std::string> localizations;
    if (const auto& info = bundle.infoDictionary()) {
        if (const PropertyList* declared = info->find("CFBundleLocalizations"); declared && declared->array()) {
            for (const auto& entry : *declared->array()) {
                if (entry.string()) addUnique(localizations, *entry.string());
            }
        }
    }
    std::error_code error;
    std::vector<std::string> folders;
    // With the error code, a missing or unreadable resource folder gives an empty iteration
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(bundle.resourcePath(), error)) {
        const auto& path = entry.path();
        if (path.extension() == ".lproj" && entry.is_directory(error)) folders.push_back(path.stem().string());
    }
    // Directory order is unspecified; sorting makes the list, and so the choice among equal
    // matches, repeatable.
    std::sort(folders.begin(), folders.end());
    for (auto& folder : folders) {
        // "Base" is a folder name, not a language.
        if (folder != "Base") addUnique(localizations, std::move(folder));
    }
    if (auto development = bundleDevelopmentLocalization(bundle)) addUnique(localizations, std::move(*development));
    return localizations;
}

std::vector<std::string> preferredLocalizations(const std::vector<std::string>& localizations,
                                                const std::vector<std::string>& preferences) {
    std::vector<std::string> result;
    std::vector<Subtags> available;
    available.reserve(localizations.size());
    for (const auto& localization : localizations) available.push_back(maximized(localization));

    for (const auto& preference : preferences) {
        const std::string wanted = folded(preference);
        auto exact = std::find_if(localizations.begin(), localizations.end(),
                                  [&](const std::string& l) { return folded(l) == wanted; });
        // An identifier that matches apart from case and separators wins before any likely script
        // or region is considered.
        if (exact != localizations.end()) {
            addUnique(result, *exact);
            continue;
        }
        const Subtags want = maximized(preference);
        std::optional<std::size_t> best;
        // Three passes from strict to loose, each skipped once a match is found. For "en-GB"
        // against "en-US" and "en", no full form equals "en-latn-gb", so the second pass takes
        // "en", which names no region, although "en-US" comes first. The third pass accepts
        // another region of the same language and script.
        for (std::size_t i = 0; i < localizations.size() && !best; ++i) {
            if (available[i].full == want.full) best = i;
        }
        for (std::size_t i = 0; i < localizations.size() && !best; ++i) {
            if (available[i].languageAndScript == want.languageAndScript && !hasRegion(localizations[i])) best = i;
        }
        for (std::size_t i = 0; i < localizations.size() && !best; ++i) {
            if (available[i].languageAndScript == want.languageAndScript) best = i;
        }
        // A preference without a match adds nothing, so the result can be empty; two preferences
        // that reach the same name list it once.
        if (best) addUnique(result, localizations[*best]);
    }
    return result;
}

std::vector<std::string> bundlePreferredLocalizations(const Bundle& bundle) {
    return preferredLocalizations(bundleLocalizations(bundle), platformPreferredLanguages());
}

}  // namespace nvk
