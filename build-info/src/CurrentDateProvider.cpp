#include "nvk/CurrentDateProvider.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace nvk {

namespace {

std::string zoneFromLocaltimeLink() {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (error) return {};
    const std::string text = target.string();
    constexpr std::string_view marker = "zoneinfo/";
    const auto at = text.rfind(marker);
    if (at == std::string::npos) return {};
    return text.substr(at + marker.size());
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
        if (!zone.empty()) return std::string(zone);
    }
    if (auto zone = zoneFromLocaltimeLink(); !zone.empty()) return zone;
    if (auto zone = zoneFromTimezoneFile(); !zone.empty()) return zone;
    return "UTC";
}

}  // namespace nvk
