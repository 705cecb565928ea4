#include "nvk/CurrentDateProvider.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Whether the C library can read path as a compiled zone file: a regular
// file (links followed) with the "TZif" header of a known version, as long
// as the tables its header counts. Only the header is read.
bool isZoneFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const auto size = fs::file_size(path, error);
    constexpr std::size_t kHeader = 44;
    if (error || size < kHeader) return false;
    std::ifstream file(path, std::ios::binary);
    unsigned char header[kHeader];
    if (!file.read(reinterpret_cast<char*>(header), kHeader)) return false;
    if (std::memcmp(header, "TZif", 4) != 0) return false;
    if (header[4] != 0 && (header[4] < '2' || header[4] > '4')) return false;
    const auto count = [&header](int index) {
        const unsigned char* at = header + 20 + 4 * index;
        return (std::uintmax_t{at[0]} << 24) | (std::uintmax_t{at[1]} << 16) | (std::uintmax_t{at[2]} << 8) | at[3];
    };
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    const std::uintmax_t types = count(4);
    if (types == 0) return false;
    const std::uintmax_t tables = count(0) + count(1) + count(2) * 8 + count(3) * 5 + types * 6 + count(5);
    return size - kHeader >= tables;
}

// Whether the C library reads tz as a POSIX rule: a standard zone name
// (three or more letters, or "<...>" holding three or more letters,
// digits, '+' or '-') followed by an offset ("EST5EDT", "<+0330>-3:30",
// "CET-1CEST,M3.5.0,M10.5.0/3"). What follows the offset may be wrong:
// the standard time still applies.
bool isPosixRule(std::string_view tz) {
    std::size_t at = 0;
    if (!tz.empty() && tz.front() == '<') {
        const auto close = tz.find('>');
        if (close == std::string_view::npos || close < 4) return false;
        for (const char c : tz.substr(1, close - 1)) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
        }
        at = close + 1;
    } else {
        while (at < tz.size() && std::isalpha(static_cast<unsigned char>(tz[at]))) ++at;
        if (at < 3) return false;
    }
    if (at < tz.size() && (tz[at] == '+' || tz[at] == '-')) ++at;
    return at < tz.size() && std::isdigit(static_cast<unsigned char>(tz[at]));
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
    // As the C library reads TZ: empty is UTC; a leading ':' is dropped; a
    // zone file (a path, or a name below $TZDIR or the zone database),
    // else a POSIX rule, else UTC.
    if (const char* tz = std::getenv("TZ")) {
        std::string_view zone(tz);
        if (!zone.empty() && zone.front() == ':') zone.remove_prefix(1);
        if (zone.empty()) return "UTC";
        fs::path file(zone);
        if (!zone.starts_with('/')) {
            const char* directory = std::getenv("TZDIR");
            file = fs::path(directory && *directory ? directory : "/usr/share/zoneinfo") / file;
        }
        if (isZoneFile(file)) {
            if (auto named = zoneOfFile(file); !named.empty()) return named;
            return zone.starts_with('/') ? std::string(zone) : fs::path(zone).lexically_normal().string();
        }
        return isPosixRule(zone) ? std::string(zone) : "UTC";
    }
    if (auto zone = zoneOfFile("/etc/localtime"); !zone.empty()) return zone;
    if (auto zone = zoneFromTimezoneFile(); !zone.empty()) return zone;
    return "UTC";
}

}  // namespace nvk
