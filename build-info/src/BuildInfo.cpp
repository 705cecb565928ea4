/*
 * Works out which application the process is, and its version, build and host details, from the
 * main bundle's info dictionary, the process arguments and uname. The logic sits in functions that
 * take their inputs as parameters; the parameterless getters that return references apply it to
 * the running process and keep the result in a function-local static. The first call therefore
 * fixes a value until the process exits, and a main bundle set later has no effect on it. Identity
 * flows from currentBundleIdentifier through detectProcess into process(), which application() and
 * appGroupIdentifier() build on.
 */
#include "nvk/BuildInfo.h"

#include "nvk/Bundle.h"
#include "nvk/URL.h"

#include <sys/utsname.h>

#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace nvk::BuildInfo {

namespace {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because std::tolower has undefined behaviour for a negative char,
        // which a non-ASCII byte can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Created once and kept until the process exits. Parsing with it takes '.' as the decimal point
// whatever setlocale has chosen.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<std::string> mainInfoString(std::string_view key) {
    const auto bundle = Bundle::main();
    // infoString returns a copy of the text, so nothing points into the bundle once the local goes
    // away.
    return infoString(bundle.get(), key);
}

}  // namespace

std::optional<std::string_view> bundleIdentifier(Application application) {
    switch (application) {
        case Application::quorREL: return "com.norvik.chat";
        case Application::kavel: return "com.norvik.kavel";
        case Application::unknown: return std::nullopt;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn when a new enumerator is left out.
    return std::nullopt;
}

// For the widgets and the menu bar helper, the application's identifier, a dot and this suffix
// must spell the matching row in detectProcess, letter case included. Change both together.
std::string_view bundleIdentifierSuffix(Extension extension) {
    switch (extension) {
        case Extension::widgets: return "Widgets";
        case Extension::menuBarAgentHelper: return "chat-helper";
        case Extension::installer: return "installer";
    }
    return {};
}

// Depends on the application alone, so an extension gets the same group as the app it belongs to.
std::optional<std::string_view> appGroupIdentifier(Application application) {
    switch (application) {
        case Application::quorREL: return "7QH195KXZ8.group.com.norvik.chat";
        case Application::kavel: return "7QH195KXZ8.group.com.norvik.kavel";
        case Application::unknown: return std::nullopt;
    }
    return std::nullopt;
}

std::string_view displayName(Environment environment) {
    switch (environment) {
        case Environment::production: return "Production";
        case Environment::beta: return "Beta";
        case Environment::alpha: return "Alpha";
        case Environment::enterprise: return "Enterprise";
        case Environment::debug: return "Debug";
    }
    return {};
}

std::string_view displayName(Platform value) {
    switch (value) {
        case Platform::iOS: return "iOS";
        case Platform::macOS: return "macOS";
        case Platform::watchOS: return "watchOS";
        case Platform::visionOS: return "visionOS";
        case Platform::windows: return "Windows";
    }
    return {};
}

Application Process::application() const {
    // The visitor is generic, so each alternative of the variant must have an application member
    // for this to compile.
    return std::visit([](const auto& value) { return value.application; }, variant_);
}

std::optional<Extension> Process::extensionKind() const {
    if (const auto* extension = std::get_if<AppExtension>(&variant_)) return extension->extension;
    return std::nullopt;
}

// Builds the identifier from the application and extension instead of keeping the one that was
// detected. A process detected from "com.norvik.kavel.update-helper" therefore answers
// "com.norvik.kavel".
std::optional<std::string> Process::bundleIdentifier() const {
    // The qualification is needed: inside the class the member function of the same name hides the
    // free one.
    const auto base = BuildInfo::bundleIdentifier(application());
    if (!base) return std::nullopt;
    if (const auto* extension = std::get_if<AppExtension>(&variant_)) {
        return std::string(*base) + "." + std::string(bundleIdentifierSuffix(extension->extension));
    }
    return std::string(*base);
}

std::optional<std::string> currentBundleIdentifier(const Bundle* mainBundle,
                                                   const std::vector<std::string>& arguments) {
    if (mainBundle) {
        // A bundle that has no identifier is treated like no bundle at all, and the executable
        // name decides.
        if (auto identifier = mainBundle->bundleIdentifier()) return identifier;
    }
    if (arguments.empty()) return std::nullopt;
    // Only the last path component counts, in any letter case: "/opt/Kavel/kavelupdatehelper"
    // matches, "KavelUpdateHelper2" does not.
    const auto executableName = URL::fileURL(arguments.front()).lastPathComponent();
    if (equalsIgnoringASCIICase(executableName, "KavelUpdateHelper")) return "com.norvik.kavel.update-helper";
    return std::nullopt;
}

Process detectProcess(const std::optional<std::string>& bundleIdentifier) {
    struct Row {
        std::string_view identifier;
        Process process;
    };
    // Matching is exact and the identifiers are distinct, so the order of rows does not matter. A
    // new row needs the array size raised as well.
    static const std::array<Row, 5> table{{
        {"com.norvik.chat", Process::mainApp(Application::quorREL)},
        {"com.norvik.chat.chat-helper", Process::extension(Application::quorREL, Extension::menuBarAgentHelper)},
        {"com.norvik.chat.Widgets", Process::extension(Application::quorREL, Extension::widgets)},
        {"com.norvik.kavel", Process::mainApp(Application::kavel)},
        {"com.norvik.kavel.update-helper", Process::mainApp(Application::kavel)},
    }};
    if (bundleIdentifier) {
        for (const auto& row : table) {
            if (row.identifier == *bundleIdentifier) return row.process;
        }
    }
    // An absent or unrecognised identifier still gives a main-app process, so test application()
    // for unknown rather than relying on isMainApp().
    return Process::mainApp(Application::unknown);
}

std::optional<std::string> infoString(const Bundle* bundle, std::string_view key) {
    if (!bundle) return std::nullopt;
    const auto& info = bundle->infoDictionary();
    if (!info) return std::nullopt;
    const PropertyList* value = info->find(key);
    if (!value) return std::nullopt;
    // The pointer is null for a value of another type, so an integer under the key counts as
    // absent, just like an empty string.
    const std::string* text = value->string();
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

std::optional<Date> parseBuildTimestamp(std::string_view text) {
    if (text.empty()) return std::nullopt;
    switch (text.front()) {
        // strtod_l skips leading white space, and the check on the end pointer could not notice
        // that, so it is refused beforehand.
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '\0': return std::nullopt;
        default: break;
    }
    // A string_view need not end in a NUL, which strtod_l relies on to stop.
    const std::string owned(text);
    char* end = nullptr;
    const double seconds = strtod_l(owned.c_str(), &end, cLocale());
    // The whole text must be consumed. "1700000000s" stops at the s, a NUL inside the text stops
    // the parse early, and "abc" leaves end at the start.
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    // strtod_l accepts "inf" and "nan" and turns an overflow such as "1e999" into infinity, so
    // finiteness needs its own check.
    return dateIfFinite(seconds);
}

std::string versionDescription(const std::optional<std::string>& appVersion,
                               const std::optional<std::string>& displayVersion,
                               const std::optional<std::string>& buildNumber) {
    std::string text = appVersion.value_or("?");
    text += " (";
    // "1.2", "1.2b" and "345" give "1.2 (1.2b 345)", while a display version equal to the app
    // version is dropped: "1.2 (345)". An absent app version differs from any display version,
    // giving "? (1.2b ?)" without a build number.
    if (displayVersion && displayVersion != appVersion) {
        text += *displayVersion;
        text += ' ';
    }
    text += buildNumber.value_or("?");
    text += ')';
    return text;
}

std::string osVersionString(const OperatingSystemVersion& version) {
    return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
           std::to_string(version.patchVersion);
}

std::optional<std::string> sysctlString(std::string_view name) {
    // Other names, "kern.osversion" included, have no answer here, so osBuild() is empty and
    // isOSBuild24E5206s() is false.
    if (name != "hw.machine") return std::nullopt;
    struct utsname host {};
    if (uname(&host) != 0) return std::nullopt;
    const std::string_view machine(host.machine);  // up to the first NUL
    return std::string(machine);
}

const Process& process() {
    // The object returned by Bundle::main() lives until the end of this full expression, so the
    // raw pointer taken from it stays usable throughout the call.
    static const Process value =
        detectProcess(currentBundleIdentifier(Bundle::main().get(), ProcessInfo::processInfo().arguments()));
    return value;
}

Application application() { return process().application(); }

bool isMainApp() { return process().isMainApp(); }

const std::optional<std::string>& appGroupIdentifier() {
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
        const auto identifier = appGroupIdentifier(application());
        if (!identifier) return std::nullopt;
        return std::string(*identifier);
    }();
    return value;
}

const std::optional<std::string>& appVersion() {
    static const auto value = mainInfoString("CFBundleShortVersionString");
    return value;
}

const std::optional<std::string>& displayVersion() {
    static const auto value = mainInfoString("NVKDisplayVersion");
    return value;
}

const std::optional<std::string>& buildNumber() {
    static const auto value = mainInfoString("CFBundleVersion");
    return value;
}

const std::optional<std::string>& commitHash() {
    static const auto value = mainInfoString("NVKCommitHash");
    return value;
}

const std::string& appName() {
    // An empty CFBundleDisplayName counts as absent, so the process name replaces it too.
    static const std::string value =
        mainInfoString("CFBundleDisplayName").value_or(ProcessInfo::processInfo().processName());
    return value;
}

const std::string& versionDescription() {
    // Reading through the cached getters also fixes those three values, if nothing has asked for
    // them yet.
    static const std::string value = versionDescription(appVersion(), displayVersion(), buildNumber());
    return value;
}

const std::optional<Date>& buildDate() {
    // An absent key and text that does not parse both end as nullopt, and that result is cached as
    // well.
    static const std::optional<Date> value = []() -> std::optional<Date> {
        const auto text = mainInfoString("NVKBuildTimestamp");
        if (!text) return std::nullopt;
        return parseBuildTimestamp(*text);
    }();
    return value;
}

const std::string& osVersion() {
    static const std::string value = osVersionString(ProcessInfo::processInfo().operatingSystemVersion());
    return value;
}

const std::optional<std::string>& deviceModel() {
    static const auto value = sysctlString("hw.machine");
    return value;
}

const std::optional<std::string>& osBuild() {
    static const auto value = sysctlString("kern.osversion");
    return value;
}

bool isOSBuild24E5206s() {
    static const bool value = osBuild() == std::optional<std::string>("24E5206s");
    return value;
}

bool isOSVersion26OrLater() {
    return ProcessInfo::processInfo().isOperatingSystemAtLeast(OperatingSystemVersion{26, 0, 0});
}

}  // namespace nvk::BuildInfo
