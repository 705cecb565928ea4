#pragma once
// The "User-Agent" value of the maker's API client, which the telemetry
// back-ends send as well: product name, version, operating-system version,
// machine and build, computed once per process on first use and never
// changed afterwards (safe from any thread).

#include "nvk/ProcessInfo.h"

#include <string>
#include <string_view>

namespace nvk {

class Bundle;

// "Example/1.4.2 (Mac OS X 15.1; arm64; build 517) Vesk/1.4.2".
const std::string& userAgent();

// The information key "UserAgentName", else "CFBundleDisplayName", else the
// process name.
std::string userAgentProductName(const Bundle* bundle, const std::string& processName);
std::string userAgentProductName();

struct UserAgentParts {
    std::string productName;
    // "0.0.0" and "0" when unknown.
    std::string version;
    std::string build;
    std::string operatingSystemVersion;
    std::string machine;
};
std::string makeUserAgent(const UserAgentParts& parts);
// The running process's parts for a product name.
std::string makeUserAgent(std::string productName);

// "major.minor", with ".patch" when the patch version is at least 1.
std::string shortOperatingSystemVersion(const OperatingSystemVersion& version);

}  // namespace nvk
