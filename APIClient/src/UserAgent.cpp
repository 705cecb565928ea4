/*
 * Builds the user agent string from the product name, app version, build number, system version
 * and hardware name. userAgent() does this on its first call and returns the same string from then
 * on, so later changes to the inputs are not seen.
 */
#include "nvk/UserAgent.h"

#include "nvk/BuildInfo.h"
#include "nvk/Bundle.h"
#include "nvk/PropertyList.h"

#include <sys/utsname.h>

namespace nvk {

namespace {

std::optional<std::string> stringValue(const Bundle* bundle, std::string_view key) {
    if (!bundle) return std::nullopt;
    const auto* value = bundle->objectForInfoDictionaryKey(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

std::string machineName() {
    struct utsname names {};
    // A failed call leaves the hardware part of the string empty instead of stopping the build.
    if (::uname(&names) != 0) return "";
    return names.machine;
}

}  // namespace

// The bundle's own UserAgentName wins over its display name; the process name serves when there is
// no bundle or neither key holds a string.
std::string userAgentProductName(const Bundle* bundle, const std::string& processName) {
    if (auto name = stringValue(bundle, "UserAgentName")) return *name;
    if (auto name = stringValue(bundle, "CFBundleDisplayName")) return *name;
    return processName;
}

std::string userAgentProductName() {
    const auto bundle = Bundle::main();
    return userAgentProductName(bundle.get(), ProcessInfo::processInfo().processName());
}

std::string shortOperatingSystemVersion(const OperatingSystemVersion& version) {
    std::string text = std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion);
    // A patch of 0 is left out: 14.2.0 becomes 14.2, while 14.2.1 stays whole.
    if (version.patchVersion >= 1) text += "." + std::to_string(version.patchVersion);
    return text;
}

// The version appears twice. Product Foo, version 1.2, system 14.5, machine arm64 and build 7
// give: Foo/1.2 (Mac OS X 14.5; arm64; build 7) Vesk/1.2.
std::string makeUserAgent(const UserAgentParts& parts) {
    return parts.productName + "/" + parts.version + " (Mac OS X " + parts.operatingSystemVersion + "; " +
           parts.machine + "; build " + parts.build + ") Vesk/" + parts.version;
}

std::string makeUserAgent(std::string productName) {
    UserAgentParts parts;
    parts.productName = std::move(productName);
    parts.version = BuildInfo::appVersion().value_or("0.0.0");
    parts.build = BuildInfo::buildNumber().value_or("0");
    parts.operatingSystemVersion = shortOperatingSystemVersion(ProcessInfo::processInfo().operatingSystemVersion());
    parts.machine = machineName();
    return makeUserAgent(parts);
}

const std::string& userAgent() {
    // Never destroyed: uploader threads still read it while the process exits.
    static const auto* value = new std::string(makeUserAgent(userAgentProductName()));
    return *value;
}

}  // namespace nvk
