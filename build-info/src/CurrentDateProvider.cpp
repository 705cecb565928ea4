#include "nvk/CurrentDateProvider.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace nvk {

namespace {

namespace fs = std::filesystem;

// The zone identifier of a zone file: its path below the zone database
// ("/usr/share/zoneinfo/America/New_York" is "America/New_York"), following
// links (such as /etc/localtime) until the path is inside the database.
// Empty when it never is.
std::string zoneOfFile(fs::path path) {
    constexpr std::string_view marker = "/zoneinfo/";
    for (int hop = 0; hop < 8; ++hop) {
        const std::string text = path.lexically_normal().string();
        if (const auto at = text.rfind(marker); at != std::string::npos) {
            std::string zone = text.substr(at + marker.size());
            // The database's variant folders hold the same zones.
            for (std::string_view variant : {"posix/", "right/"}) {
                if (zone.starts_with(variant)) zone.erase(0, variant.size());
            }
            return zone;
        }
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return {};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return {};
}

std::string zoneFromTimezoneFile() {
    std::ifstream file("/etc/timezone");
    std::string line;
    if (!std::getline(file, line)) return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

std::string DefaultCurrentDateProvider::timeZone() const {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view zone(tz);
        if (zone.front() == ':') zone.remove_prefix(1);
        // A path names a zone file, as the C library reads it.
        if (zone.starts_with('/')) {
            if (auto named = zoneOfFile(fs::path(zone)); !named.empty()) return named;
        } else if (!zone.empty()) {
            return std::string(zone);
        }
    }
    if (auto zone = zoneOfFile("/etc/localtime"); !zone.empty()) return zone;
    if (auto zone = zoneFromTimezoneFile(); !zone.empty()) return zone;
    return "UTC";
}

}  // namespace nvk
