#pragma once
// Which of the maker's applications and which process is running, which
// version and build, on which platform, plus the build's compile-time
// switches.
//
// The process-wide values are computed on first read from the main bundle
// (nvk::Bundle::main(): its identifier and Info.plist, read with libplist),
// the command line and the host, exactly once even under concurrent first
// readers, and never change afterwards; reads after the first are plain
// reads of immutable data from any thread. Nothing here fails or logs: a
// missing or malformed source gives an absent value, `unknown`, or the "?"
// placeholders of versionDescription().
//
// The pure steps behind those values (recognition, parsing, formatting) are
// exposed with explicit inputs so that hosts and tests can use them without
// touching the process-wide state.

#include "nvk/Date.h"
#include "nvk/ProcessInfo.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class Bundle;

namespace BuildInfo {

using Date = nvk::Date;

enum class Application { quorREL, kavel, unknown };
// BuildInfo.Application.Prototype in the original nesting.
enum class ApplicationPrototype { protoA, protoB, protoC };
enum class Extension { widgets, menuBarAgentHelper, installer };
enum class Environment { production, beta, alpha, enterprise, debug };
enum class Platform { iOS, macOS, watchOS, visionOS, windows };

// "com.norvik.chat", "com.norvik.kavel", none for unknown.
std::optional<std::string_view> bundleIdentifier(Application application);
// "Widgets", "chat-helper", "installer".
std::string_view bundleIdentifierSuffix(Extension extension);
// "7QH195KXZ8.group.com.norvik.chat", "7QH195KXZ8.group.com.norvik.kavel",
// none for unknown.
std::optional<std::string_view> appGroupIdentifier(Application application);
// "Production", "Beta", "Alpha", "Enterprise", "Debug".
std::string_view displayName(Environment environment);
// "iOS", "macOS", "watchOS", "visionOS", "Windows".
std::string_view displayName(Platform value);

class Process {
public:
    struct MainApp {
        Application application;
        friend bool operator==(const MainApp&, const MainApp&) = default;
    };
    struct AppExtension {
        Application application;
        BuildInfo::Extension extension;
        friend bool operator==(const AppExtension&, const AppExtension&) = default;
    };
    using Variant = std::variant<MainApp, AppExtension>;

    static Process mainApp(Application application) { return Process(MainApp{application}); }
    static Process extension(Application application, BuildInfo::Extension extension) {
        return Process(AppExtension{application, extension});
    }

    const Variant& variant() const { return variant_; }
    Application application() const;
    bool isMainApp() const { return std::holds_alternative<MainApp>(variant_); }
    std::optional<BuildInfo::Extension> extensionKind() const;
    // mainApp(a): a's identifier; extension(a, e): none when a is unknown,
    // else a's identifier, ".", e's suffix.
    std::optional<std::string> bundleIdentifier() const;

    friend bool operator==(const Process&, const Process&) = default;

private:
    explicit Process(Variant variant) : variant_(variant) {}
    Variant variant_;
};

// Compile-time constants of this build.
inline constexpr Platform platform = Platform::macOS;
inline constexpr bool isPadOrMac = true;
// The CMake option NVK_DISABLE_ANIMATIONS, which the view layer reads too.
#ifdef NVK_DISABLE_ANIMATIONS
inline constexpr bool disablesAnimations = true;
#else
inline constexpr bool disablesAnimations = false;
#endif
inline constexpr bool disablesGlassEffect = false;
inline constexpr bool isIsolatedProcess = false;
// Set for builds whose applications host test runs (the CMake option
// NVK_TEST_RUN_BUILD); such a process keeps its defaults suites apart from
// every other process's. Never set for the installer.
#ifdef NVK_TEST_RUN_BUILD
inline constexpr bool isRunningTests = true;
#else
inline constexpr bool isRunningTests = false;
#endif

// Process-wide values, computed once on first read.
const Process& process();
Application application();
bool isMainApp();
const std::optional<std::string>& appGroupIdentifier();
const std::optional<std::string>& appVersion();      // "CFBundleShortVersionString"
const std::optional<std::string>& displayVersion();  // "NVKDisplayVersion"
const std::optional<std::string>& buildNumber();     // "CFBundleVersion"
const std::optional<std::string>& commitHash();      // "NVKCommitHash"
// "CFBundleDisplayName", else the process name.
const std::string& appName();
const std::string& versionDescription();
const std::optional<Date>& buildDate();  // "NVKBuildTimestamp"
const std::string& osVersion();
const std::optional<std::string>& deviceModel();  // "hw.machine"
const std::optional<std::string>& osBuild();      // "kern.osversion"
bool isOSBuild24E5206s();
// Asked of the host on every read.
bool isOSVersion26OrLater();

// --- The steps behind the values above ---

// The main bundle's identifier; without one, "com.norvik.kavel.update-helper"
// when the executable (first argument) is named KavelUpdateHelper in any
// letter case; otherwise none.
std::optional<std::string> currentBundleIdentifier(const Bundle* mainBundle,
                                                   const std::vector<std::string>& arguments);
// The recognition table: exact comparison, anything else is mainApp(unknown).
Process detectProcess(const std::optional<std::string>& bundleIdentifier);
// A string value of the bundle's information dictionary; none when the
// bundle, its dictionary or the key is missing, the value is not a string,
// or the string is empty.
std::optional<std::string> infoString(const Bundle* bundle, std::string_view key);
// Seconds since 1970 UTC as strtod reads them in the C locale; none when the
// text starts with white space or is not consumed whole. Infinity and NaN
// are none as well: they stand for no instant.
std::optional<Date> parseBuildTimestamp(std::string_view text);
// "1.2 (345)", or "1.2 (1.2b 345)" when the display version differs.
std::string versionDescription(const std::optional<std::string>& appVersion,
                               const std::optional<std::string>& displayVersion,
                               const std::optional<std::string>& buildNumber);
// "major.minor.patch".
std::string osVersionString(const OperatingSystemVersion& version);
// "hw.machine" is the machine name from uname(2); "kern.osversion" has no
// Linux counterpart; any other name gives none.
std::optional<std::string> sysctlString(std::string_view name);

}  // namespace BuildInfo
}  // namespace nvk
