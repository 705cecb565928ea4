/*
 * Turns the text that a crashed process left behind into an event that can be sent. The parser
 * walks the bytes line by line as "key value" pairs and fills a record, with small helpers that
 * answer nullopt for a malformed number, time, level or breadcrumb, so that one bad line costs its
 * own field and not the report. The event is then built from the record, with C++ type names
 * demangled within fixed limits, while its id is hashed from the raw bytes. Nothing here keeps
 * state between calls.
 */
#include "nvk/SentryCrashRecord.h"

#include "nvk/Date.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace nvk::sentry {

namespace {

// Undoes the escaping in one pass: a backslash and n give a newline, a backslash and t a tab, and
// a backslash before any other character gives that character, so a doubled one gives one. A lone
// backslash at the very end is kept as it is.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// The whole text must be the number: "12a" and an empty text give nullopt, as does a value too
// large for T. In base 16 the prefix is required, so "0x1f" gives 31, while "1f" and a bare "0x"
// are refused.
template <class T>
std::optional<T> number(std::string_view text, int base = 10) {
    if (base == 16) {
        // from_chars does not accept a "0x" prefix itself, so it is checked and cut off here;
        // three characters leave at least one digit.
        if (text.size() < 3 || text.substr(0, 2) != "0x") return std::nullopt;
        text.remove_prefix(2);
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A recorded time as the client's clock holds it; a time that clock cannot
// hold (it ends in 2262) makes the line malformed rather than wrapping.
std::optional<Clock::time_point> clientTime(std::chrono::milliseconds sinceEpoch) {
    return timePointIfRepresentable<Clock::duration>(std::chrono::sys_time<std::chrono::milliseconds>(sinceEpoch));
}

// Reads "<seconds>" or "<seconds>.<fraction>" with one to three digits after the dot. Without a
// dot, find gives npos and the first substr takes the whole text.
std::optional<Clock::time_point> timestamp(std::string_view text) {
    const auto dot = text.find('.');
    const auto seconds = number<std::int64_t>(text.substr(0, dot));
    if (!seconds || *seconds < 0 || *seconds > 253402300799) return std::nullopt;  // before year 10000
    std::int64_t millis = 0;
    if (dot != std::string_view::npos) {
        const auto fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.size() > 3) return std::nullopt;
        auto value = number<std::int64_t>(fraction);
        if (!value || *value < 0) return std::nullopt;
        millis = *value;
        // Scales a short fraction to milliseconds: ".5" is read as 5 and multiplied twice to 500,
        // ".05" is read as 5 and multiplied once to 50.
        for (std::size_t i = fraction.size(); i < 3; ++i) millis *= 10;
    }
    return clientTime(std::chrono::seconds(*seconds) + std::chrono::milliseconds(millis));
}

// Matches against toString, so the record must spell a level exactly as that function does.
std::optional<Level> level(std::string_view text) {
    for (Level candidate : {Level::debug, Level::info, Level::warning, Level::error, Level::fatal}) {
        if (toString(candidate) == text) return candidate;
    }
    return std::nullopt;
}

// "<ms> <level> <category>\t<message>", both texts escaped.
std::optional<Breadcrumb> breadcrumb(std::string_view text) {
    const auto firstSpace = text.find(' ');
    if (firstSpace == std::string_view::npos) return std::nullopt;
    const auto secondSpace = text.find(' ', firstSpace + 1);
    // The tab is looked for after the second space, so a category may hold spaces. When there is
    // no second space the search starts at the end and finds nothing, and the next line refuses
    // the text.
    const auto tab = text.find('\t', secondSpace == std::string_view::npos ? text.size() : secondSpace);
    if (secondSpace == std::string_view::npos || tab == std::string_view::npos) return std::nullopt;
    const auto millis = number<std::int64_t>(text.substr(0, firstSpace));
    const auto parsedLevel = level(text.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    // The bound is the last millisecond of the range that timestamp accepts; clientTime below
    // narrows it to what the clock can hold.
    if (!millis || *millis < 0 || *millis > 253402300799999 || !parsedLevel) return std::nullopt;
    Breadcrumb out;
    out.level = *parsedLevel;
    const auto timestamp = clientTime(std::chrono::milliseconds(*millis));
    if (!timestamp) return std::nullopt;
    out.timestamp = *timestamp;
    out.category = unescaped(text.substr(secondSpace + 1, tab - secondSpace - 1));
    out.message = unescaped(text.substr(tab + 1));
    return out;
}

// The demangler writes each back-reference (a substitution "S_", "S<n>_" or
// a template parameter "T_", "T<n>_") out in full, so its output can double
// with every one: a few hundred bytes ask for gigabytes, at the start that
// reads the record. Real exception types hold a reference or two; a name
// with more, or a long one, is sent as it is. With at most kMaxReferences
// the output stays within 2^kMaxReferences times the input's own.
constexpr std::size_t kMaxDemangledInput = 256;
constexpr int kMaxReferences = 8;
// Checked after demangling: a longer result is dropped for the mangled name, which the input limit
// keeps to 256 bytes.
constexpr std::size_t kMaxDemangledOutput = 2048;

// Counts every place that may be a reference; one inside an identifier only
// makes the count safer.
int backReferences(std::string_view name) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const char next = name[i + 1];
        const bool digitOrEnd = next == '_' || (next >= '0' && next <= '9');
        // Capital letters count after S because substitution numbers are in base 36, as in "SA_".
        // The standard abbreviations such as "St" use lower case and are not counted.
        if ((name[i] == 'S' && (digitOrEnd || (next >= 'A' && next <= 'Z'))) || (name[i] == 'T' && digitOrEnd)) {
            ++count;
        }
    }
    return count;
}

// Gives the readable name, or the name unchanged when it is over a limit or is not a valid mangled
// name. Both limits must be tested before the call, since the demangler allocates its output as it
// goes.
std::string demangled(const std::string& name) {
    if (name.size() > kMaxDemangledInput || backReferences(name) > kMaxReferences) return name;
    int status = 0;
    // The demangler returns memory from malloc, so it is released with free and not delete.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    if (status != 0 || !text) return name;
    std::string out(text.get());
    return out.size() > kMaxDemangledOutput ? name : out;
}

}  // namespace

// Gives nullopt only when the first line is not the expected magic; after that it returns whatever
// could be read. Lines with no space or an unknown key are skipped, and when a single-valued key
// is repeated the last line wins.
std::optional<CrashRecord> parseCrashRecord(std::string_view bytes) {
    // A record cut here usually ends in a partial line, which the newline check below drops.
    if (bytes.size() > kMaxCrashRecordBytes) bytes = bytes.substr(0, kMaxCrashRecordBytes);
    constexpr std::string_view kMagic = "NVKCRASH 1\n";
    if (bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    bytes.remove_prefix(kMagic.size());
    CrashRecord record;
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        // A line without its newline was cut short by the crash: drop it.
        if (newline == std::string_view::npos) break;
        const std::string_view line = bytes.substr(0, newline);
        bytes.remove_prefix(newline + 1);
        if (line == "end") {
            // Stays false when the record stops before its "end" line, which tells a cut record
            // from a whole one.
            record.complete = true;
            break;
        }
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "release") {
            record.releaseName = unescaped(value);
        } else if (key == "environment") {
            record.environment = unescaped(value);
        } else if (key == "timestamp") {
            record.timestamp = timestamp(value);
        } else if (key == "uptime_ms") {
            record.uptimeMilliseconds = number<std::int64_t>(value);
        } else if (key == "mechanism") {
            record.mechanism = unescaped(value);
        } else if (key == "signal") {
            record.signal = number<int>(value);
        } else if (key == "code") {
            record.code = number<int>(value);
        } else if (key == "address") {
            record.address = number<std::uintptr_t>(value, 16);
        } else if (key == "type") {
            record.type = unescaped(value);
        } else if (key == "value") {
            record.value = unescaped(value);
        } else if (key == "frame") {
            // Past the limit further frames are ignored but the lines after them are still read,
            // so the breadcrumbs and the end mark are not lost.
            if (record.frames.size() >= kMaxCrashRecordFrames) continue;
            if (auto address = number<std::uintptr_t>(value, 16)) record.frames.push_back(*address);
        } else if (key == "breadcrumb") {
            if (record.breadcrumbs.size() >= kMaxCrashRecordBreadcrumbs) continue;
            if (auto parsed = breadcrumb(value)) record.breadcrumbs.push_back(std::move(*parsed));
        }
    }
    return record;
}

// The same bytes give the same id, so a record reported twice carries one id. The result is 32
// lower-case hex digits, 16 from each hash.
std::string crashRecordEventId(std::string_view bytes) {
    // Two FNV-1a hashes with different offsets: stable across builds and
    // runs, unlike std::hash.
    std::uint64_t first = 0xcbf29ce484222325ULL;
    std::uint64_t second = 0x84222325cbf29ce4ULL;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte such as 0xff would otherwise extend to 64
        // one bits and change the hash between platforms.
        first = (first ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        second = (second ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    // 32 digits and the terminating null.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second));
    return text;
}

Event crashEvent(const CrashRecord& record) {
    Event event;
    event.level = Level::fatal;
    event.timestamp = record.timestamp;
    event.releaseName = record.releaseName;
    event.environment = record.environment;
    ExceptionValue exception;
    const bool isCppException = record.mechanism == "cpp_exception";
    exception.type = record.type;
    // "std::terminate" is a plain label and not a mangled name, so it skips the demangler.
    if (isCppException && exception.type && *exception.type != "std::terminate") {
        exception.type = demangled(*exception.type);
    }
    exception.value = record.value;
    exception.mechanism = Mechanism{isCppException ? "cpp_exception" : "signalhandler", false, record.signal,
                                    record.address};
    // Reversed, since Sentry lists frames with the oldest call first.
    for (auto it = record.frames.rbegin(); it != record.frames.rend(); ++it) {
        exception.frames.push_back(StackFrame{*it, std::nullopt});
    }
    event.exceptions.push_back(std::move(exception));
    for (const auto& crumb : record.breadcrumbs) event.breadcrumbs.push_back(std::make_shared<const Breadcrumb>(crumb));
    return event;
}

}  // namespace nvk::sentry
