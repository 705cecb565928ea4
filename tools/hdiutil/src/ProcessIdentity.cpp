/*
 * Identifies a process by boot, PID and start time taken from /proc, and tells later whether that
 * same process still runs. An identity comes from a live process or from one of two text forms:
 * the one text() writes carries its own boot, while a caller's short name is given the current
 * one. Parsing checks form only; isRunning() reads /proc afresh to learn whether the process
 * exists.
 */
#include "ProcessIdentity.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace nvk::hdiutil {

namespace {

std::string currentBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string boot;
    std::getline(in, boot);
    return boot;
}

// Refuses spaces, at which parse() splits the text, and the empty string that currentBoot()
// returns when the file cannot be read.
bool isBootText(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
    }
    return true;
}

template <typename Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit: "12x" yields 12 with end at the
    // x, so the whole text must be consumed. Overflow is reported through error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The fields of /proc/<pid>/stat after the command name, from field 3 on:
// the name in parentheses may hold anything, so they start after its last
// ')'.
std::optional<std::istringstream> statFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string stat = buffer.str();
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // For "42 (a) b) S 1" this leaves " S 1"; the leading space is skipped by the >> of the
    // callers, whose first field is therefore field 3.
    return std::istringstream(stat.substr(close + 1));
}

// The state letter and start time of a process.
std::optional<std::pair<char, unsigned long long>> statusOf(pid_t pid) {
    auto fields = statFields(pid);
    if (!fields) return std::nullopt;
    std::string field;
    char state = '?';
    // Field 3 is the state, field 22 the start time.
    for (int index = 3; index <= 22 && *fields >> field; ++index) {
        if (index == 3) state = field.empty() ? '?' : field.front();
        if (index == 22) {
            const auto start = number<unsigned long long>(field);
            if (!start) return std::nullopt;
            return std::pair{state, *start};
        }
    }
    return std::nullopt;
}

// A zombie keeps its /proc entry until its parent reaps it, so finding the entry does not prove
// that the process runs.
bool isGone(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

std::optional<ProcessIdentity> ProcessIdentity::of(pid_t pid) {
    const auto status = statusOf(pid);
    if (!status || isGone(status->first)) return std::nullopt;
    std::string boot = currentBoot();
    if (!isBootText(boot)) return std::nullopt;
    return ProcessIdentity{std::move(boot), pid, status->second};
}

std::optional<ProcessIdentity> ProcessIdentity::parse(std::string_view text) {
    const auto first = text.find(' ');
    // Without a first space, first + 1 would wrap round to 0 and search from the start, so npos is
    // passed on instead.
    const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view boot = text.substr(0, first);
    const auto pid = number<pid_t>(text.substr(first + 1, second - first - 1));
    const auto start = number<unsigned long long>(text.substr(second + 1));
    if (!isBootText(boot) || !pid || *pid <= 0 || !start) return std::nullopt;
    return ProcessIdentity{std::string(boot), *pid, *start};
}

std::optional<ProcessIdentity> ProcessIdentity::parseName(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto pid = number<pid_t>(name.substr(0, colon));
    const auto start = number<unsigned long long>(name.substr(colon + 1));
    std::string boot = currentBoot();
    if (!pid || *pid <= 0 || !start || !isBootText(boot)) return std::nullopt;
    return ProcessIdentity{std::move(boot), *pid, *start};
}

std::string ProcessIdentity::text() const { return boot + ' ' + std::to_string(pid) + ' ' + std::to_string(startTime); }

std::optional<pid_t> sessionOf(pid_t pid) {
    auto fields = statFields(pid);
    if (!fields) return std::nullopt;
    std::string field;
    // Field 6 is the session.
    for (int index = 3; index <= 6 && *fields >> field; ++index) {
        if (index == 6) return number<pid_t>(field);
    }
    return std::nullopt;
}

bool ProcessIdentity::isRunning() const {
    // PIDs and start times begin anew with each boot, so both could match a different process
    // after a restart.
    if (boot != currentBoot()) return false;
    const auto status = statusOf(pid);
    return status && !isGone(status->first) && status->second == startTime;
}

}  // namespace nvk::hdiutil
