/*
 * Answers questions about the running process and its host from Linux's /proc and POSIX calls. The
 * executable path is read once during static initialization and kept; the arguments, process name
 * and pid are captured when the shared instance is first built. The other values are queried anew
 * on each call, with an empty or fallback result on failure.
 */
#include "nvk/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace nvk {

namespace {

// The kernel's link to the running file, without the mark it adds once
// the file is gone from its folder.
std::filesystem::path readExecutableLink() {
    std::error_code ec;
    auto link = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    std::string text = link.string();
    // The mark is cut only if no file has the full name, so a program really called "tool
    // (deleted)" keeps its name.
    if (text.ends_with(kDeleted) && !std::filesystem::exists(link, ec)) text.resize(text.size() - kDeleted.size());
    return text;
}

// Read as the program starts, before anything can replace its file.
[[maybe_unused]] const std::filesystem::path& startExecutable = ProcessInfo::executablePath();

}  // namespace

const std::filesystem::path& ProcessInfo::executablePath() {
    // A function-local static is set up on first use, so the initializer above can call this
    // regardless of initialization order.
    static const std::filesystem::path path = readExecutableLink();
    return path;
}

const ProcessInfo& ProcessInfo::processInfo() {
    static const ProcessInfo info;
    return info;
}

ProcessInfo::ProcessInfo() : pid_(static_cast<int>(::getpid())) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < raw.size()) {
        // Each argument ends in NUL, so two NULs in a row give an empty argument, which is kept. A
        // last piece without NUL runs to the end.
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        arguments_.emplace_back(raw, start, end - start);
        start = end + 1;
    }
    if (!arguments_.empty()) processName_ = std::filesystem::path(arguments_.front()).filename().string();
    // Covers an empty command line and a first argument without a file name, such as one ending in
    // a slash.
    if (processName_.empty()) processName_ = executablePath().filename().string();
}

// Reads up to three dotted numbers and stops at the first other character: "4.19-rc2" gives 4, 19,
// 0.
OperatingSystemVersion ProcessInfo::parseVersion(std::string_view release) {
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
        std::int64_t value = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            // Further digits are skipped once another could overflow, but i still advances past
            // them.
            if (value < INT64_MAX / 10) value = value * 10 + (release[i] - '0');
            ++i;
        }
        parts[part] = value;
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
    return {parts[0], parts[1], parts[2]};
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    utsname name{};
    if (::uname(&name) != 0) return {};
    return parseVersion(name.release);
}

std::string ProcessInfo::operatingSystemVersionString() const {
    utsname name{};
    if (::uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release + " (" + name.version + ")";
}

std::uint64_t ProcessInfo::physicalMemory() const {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the unsigned casts would turn into a huge size.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::string ProcessInfo::hostName() const {
    char buffer[HOST_NAME_MAX + 1] = {};
    // The zeroed last byte is withheld from the call, so even a truncated name ends in NUL.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

unsigned ProcessInfo::activeProcessorCount() const {
    unsigned n = std::thread::hardware_concurrency();
    // The library returns 0 when the count is unknown; callers get at least 1.
    return n == 0 ? 1 : n;
}

}  // namespace nvk
