/*
 * Gathers what the client reports about its host: app identifier and version from the main bundle,
 * model and system names from uname, the system version from ProcessInfo, and locale and language
 * from environment variables. Each source fills its own fields, and one that yields nothing leaves
 * them unset. Variables are read through the function passed in, so a caller decides where they
 * come from.
 */
#include "nvk/StatsigClient.h"

#include "nvk/Bundle.h"
#include "nvk/ProcessInfo.h"

#include <sys/utsname.h>

#include <algorithm>
#include <string_view>

namespace nvk {

namespace {

// Locale names longer than this are no locale a system sets.
constexpr std::size_t kMaximumLocaleName = 64;

bool isPlainName(std::string_view text) {
    return !text.empty() && text.size() <= kMaximumLocaleName && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// "en_US.UTF-8@euro" gives "en_US"; "C", "POSIX", their codeset forms and
// anything that is no plain name give none.
std::optional<std::string> localeName(std::string_view posix) {
    // find gives npos for a missing separator, so min picks whichever comes first, and with
    // neither present the whole name is kept.
    posix = posix.substr(0, std::min(posix.find('.'), posix.find('@')));
    if (posix == "C" || posix == "POSIX" || !isPlainName(posix)) return std::nullopt;
    return std::string(posix);
}

std::string languageTag(std::string text) {
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

std::optional<std::string> nonEmpty(const char* text) {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> bundleString(const Bundle& bundle, std::string_view key) {
    const auto* value = bundle.objectForInfoDictionaryKey(key);
    const auto* text = value ? value->string() : nullptr;
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

}  // namespace

StatsigMetadata statsigDeviceMetadata(const std::function<const char*(const char*)>& environment) {
    StatsigMetadata metadata;
    if (const auto bundle = Bundle::main()) {
        metadata.appIdentifier = bundle->bundleIdentifier();
        metadata.appVersion = bundleString(*bundle, "CFBundleShortVersionString");
    }
    // When uname fails, model, OS and system name all stay unset.
    struct utsname host {};
    if (::uname(&host) == 0) {
        metadata.deviceModel = nonEmpty(host.machine);
        metadata.deviceOS = nonEmpty(host.sysname);
        metadata.systemName = metadata.deviceOS;
    }
    const auto version = ProcessInfo::processInfo().operatingSystemVersion();
    metadata.systemVersion = std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
                             std::to_string(version.patchVersion);

    std::optional<std::string> messageLocale;
    // The first non-empty variable decides, even if it names no usable locale: LC_ALL=C with
    // LANG=en_US.UTF-8 leaves both locale and language unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if ((messageLocale = nonEmpty(environment(name)))) break;
    }
    if (!messageLocale) return metadata;
    metadata.locale = localeName(*messageLocale);
    if (!metadata.locale) return metadata;
    if (const auto languages = nonEmpty(environment("LANGUAGE"))) {
        const std::string_view list = *languages;
        // Only the first entry counts: "de_AT:en" gives "de-AT", while "C:de" gives none and falls
        // back to the locale below.
        if (auto first = localeName(list.substr(0, list.find(':')))) metadata.language = languageTag(std::move(*first));
    }
    if (!metadata.language) metadata.language = languageTag(*metadata.locale);
    return metadata;
}

}  // namespace nvk
