/*
 * Turns the POSIX locale variables into an ordered list of language tags without duplicates. The
 * message locale is the first non-empty one of LC_ALL, LC_MESSAGES and LANG. If it gives no tag,
 * the list is empty and LANGUAGE is not read; otherwise the entries of LANGUAGE come first and the
 * message locale last.
 */
#include "nvk/PlatformPreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace nvk {

// Cuts the modifier, then the charset, and puts a script before the region: "sr_RS.UTF-8@latin"
// gives "sr-Latn-RS". Other modifiers are dropped, so "de_DE@euro" gives "de-DE".
std::string languageTagFromPOSIXLocale(std::string_view posixLocale) {
    std::string_view modifier;
    if (const auto at = posixLocale.find('@'); at != std::string_view::npos) {
        modifier = posixLocale.substr(at + 1);
        posixLocale = posixLocale.substr(0, at);
    }
    if (const auto dot = posixLocale.find('.'); dot != std::string_view::npos) posixLocale = posixLocale.substr(0, dot);
    if (posixLocale.empty() || posixLocale == "C" || posixLocale == "POSIX") return {};

    std::string language(posixLocale);
    std::string region;
    if (const auto underscore = language.find('_'); underscore != std::string::npos) {
        region = language.substr(underscore + 1);
        language.resize(underscore);
    }
    std::string tag = language;
    if (modifier == "latin") tag += "-Latn";
    if (modifier == "cyrillic") tag += "-Cyrl";
    if (!region.empty()) tag += "-" + region;
    return tag;
}

std::vector<std::string> preferredLanguagesFromPOSIXEnvironment(
    const std::function<const char*(const char*)>& getEnvironment) {
    auto read = [&](const char* name) -> std::string_view {
        const char* value = getEnvironment(name);
        return value ? std::string_view(value) : std::string_view();
    };
    std::string_view messages = read("LC_ALL");
    if (messages.empty()) messages = read("LC_MESSAGES");
    if (messages.empty()) messages = read("LANG");
    const std::string messagesTag = languageTagFromPOSIXLocale(messages);
    if (messagesTag.empty()) return {};

    std::vector<std::string> languages;
    auto add = [&](std::string tag) {
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end()) {
            languages.push_back(std::move(tag));
        }
    };
    std::string_view list = read("LANGUAGE");
    while (!list.empty()) {
        // find returns npos for the last entry, and min turns that into the end of the list. Empty
        // entries, as in "de::fr", give an empty tag, which add ignores.
        const auto colon = std::min(list.find(':'), list.size());
        add(languageTagFromPOSIXLocale(list.substr(0, colon)));
        list = colon < list.size() ? list.substr(colon + 1) : std::string_view();
    }
    add(messagesTag);
    return languages;
}

std::vector<std::string> platformPreferredLanguages() {
    return preferredLanguagesFromPOSIXEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace nvk
