/*
 * Turns stored property-list values into typed settings and writes the log messages for values
 * that do not fit. The cast functions read one PropertyList and return nothing on a mismatch, so
 * the choice of a fallback stays with their caller. The report functions describe the offending
 * value as text, nested collections included, and pass that text through personalLogValue before
 * it joins the message, while the key stays readable. Both report through the one settings log
 * that settingsLog() hands out.
 */
#include "nvk/SettingKey.h"

#include "nvk/PersonalLogValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace nvk {

// The log is created on first use and deliberately has no delete: a static object whose destructor
// logs during program exit still finds it alive.
const Log& settingsLog() {
    static const Log* log = new Log("settings");
    return *log;
}

namespace {

// Without a precision argument std::to_chars gives the shortest text that reads back as the same
// double, so 0.1 stays "0.1". 64 bytes exceed the longest such text, which is why the error code
// is not looked at.
std::string shortestDouble(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Appends to one shared string while recursing. Children are indented by depth + 1 steps of four
// spaces and the closing bracket by depth steps, so an array holding 1 at depth 0 becomes "(",
// then "    1", then ")" on lines of their own. The caller writes the indent before a nested
// value, so a value itself starts without one.
void describe(const PropertyList& object, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 4, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 4, ' ');
    if (const auto* text = object.string()) {
        out += *text;
    } else if (auto integer = object.integer()) {
        out += std::to_string(*integer);
    } else if (auto real = object.real()) {
        out += shortestDouble(*real);
    } else if (auto boolean = object.boolean()) {
        out += *boolean ? "1" : "0";
    } else if (const auto* data = object.data()) {
        // Room for two hex digits and the terminating null of one byte.
        char hex[3];
        out += "{length = " + std::to_string(data->size()) + ", bytes = 0x";
        for (auto byte : *data) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            out += hex;
        }
        out += "}";
    } else if (auto date = object.date()) {
        // Straight to whole seconds: through the nanosecond system clock a
        // stored date past 2262 would wrap.
        const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(*date).time_since_epoch().count();
        std::tm tm{};
        // Broken down in UTC, which the fixed +0000 in the format relies on. As the seconds were
        // floored, not truncated, half a second before 1970 prints as 1969-12-31 23:59:59.
        gmtime_r(&seconds, &tm);
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &tm);
        out += stamp;
    } else if (const auto* array = object.array()) {
        out += "(\n";
        for (std::size_t i = 0; i < array->size(); ++i) {
            out += indent;
            describe((*array)[i], depth + 1, out);
            // The comma separates array elements, so the last one gets none; dictionary entries
            // below each end in a semicolon, the last included.
            out += i + 1 < array->size() ? ",\n" : "\n";
        }
        out += closing + ")";
    } else if (const auto* dictionary = object.dictionary()) {
        out += "{\n";
        for (const auto& [key, value] : *dictionary) {
            out += indent + key + " = ";
            describe(value, depth + 1, out);
            out += ";\n";
        }
        out += closing + "}";
    }
}

}  // namespace

std::string settingObjectDescription(const PropertyList& object) {
    std::string out;
    describe(object, 0, out);
    return out;
}

std::optional<std::string> SettingObjectTraits<std::string>::cast(const PropertyList& object) {
    if (const auto* text = object.string()) return *text;
    return std::nullopt;
}

std::optional<PropertyList::Data> SettingObjectTraits<PropertyList::Data>::cast(const PropertyList& object) {
    if (const auto* data = object.data()) return *data;
    return std::nullopt;
}

std::optional<std::int64_t> SettingObjectTraits<std::int64_t>::cast(const PropertyList& object) {
    if (auto integer = object.integer()) return integer;
    if (auto boolean = object.boolean()) return *boolean ? 1 : 0;
    if (auto real = object.real()) {
        // Only an exact integer value in range converts.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            // The upper bound is exclusive because 2^63 is an exact double but one more than the
            // largest int64, and casting it would be undefined behaviour. 3.0 becomes 3, while
            // 3.5, infinity and NaN give nothing.
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

// Accepts any stored number or boolean. Integers beyond 2^53 in magnitude may round, since a
// double carries 53 significant bits.
std::optional<double> SettingObjectTraits<double>::cast(const PropertyList& object) {
    if (auto real = object.real()) return real;
    if (auto integer = object.integer()) return static_cast<double>(*integer);
    if (auto boolean = object.boolean()) return *boolean ? 1.0 : 0.0;
    return std::nullopt;
}

// Stricter than the numeric casts: only the integers 0 and 1 count, so 2 gives nothing instead of
// true, and a stored real is refused even when it is 1.0.
std::optional<bool> SettingObjectTraits<bool>::cast(const PropertyList& object) {
    if (auto boolean = object.boolean()) return boolean;
    if (auto integer = object.integer(); integer && (*integer == 0 || *integer == 1)) return *integer == 1;
    return std::nullopt;
}

namespace detail {

std::optional<PropertyList> settingObject(const UserDefaults& store, std::string_view key) {
    return store.object(key);
}

// The logged call site mixes two places: the function name is the one passed in, while file and
// line point here.
void reportSettingCastError(const PropertyList& object, std::string_view key, std::string_view typeName,
                            std::string_view function) {
    settingsLog().error(
        [&] {
            // The stored value may be the person's own (an address, a name):
            // remote sinks get it hidden.
            return "Error casting " + personalLogValue(settingObjectDescription(object)) + " for key " +
                   std::string(key) +
                   " to type " + std::string(typeName);
        },
        {}, LogCallSite(NVK_FILE_ID, static_cast<std::uint64_t>(__LINE__), function));
}

// std::any_cast by pointer matches the exact type and returns null otherwise, so int and
// std::int64_t each need a branch. An int 5 gives "Optional(5)"; a type not listed, such as float,
// shows its implementation-defined type name and not its value.
std::string describeAnySettingValue(const std::any& value) {
    if (!value.has_value()) return "nil";
    if (const auto* text = std::any_cast<std::string>(&value)) return "Optional(\"" + *text + "\")";
    if (const auto* text = std::any_cast<const char*>(&value)) return "Optional(\"" + std::string(*text) + "\")";
    if (const auto* integer = std::any_cast<std::int64_t>(&value)) return "Optional(" + std::to_string(*integer) + ")";
    if (const auto* integer = std::any_cast<int>(&value)) return "Optional(" + std::to_string(*integer) + ")";
    if (const auto* real = std::any_cast<double>(&value)) return "Optional(" + shortestDouble(*real) + ")";
    if (const auto* boolean = std::any_cast<bool>(&value)) return std::string("Optional(") + (*boolean ? "true" : "false") + ")";
    return "Optional(<" + std::string(value.type().name()) + ">)";
}

void reportAnySettingAssignment(std::string_view key, const std::any& value) {
    // The value is hidden from remote sinks like a stored one; nil is not a value.
    const std::string description =
        value.has_value() ? personalLogValue(describeAnySettingValue(value)) : describeAnySettingValue(value);
    settingsLog().assertionFailure("Attempted to set " + std::string(key) + " to " + description);
}

}  // namespace detail

}  // namespace nvk
