#pragma once
// The values of the crash-reporting client: levels, breadcrumbs, users,
// exceptions and events. Data values are JSON (nlohmann) as they go on the
// wire; callers convert their own attribute types.

#include "nvk/JSON.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::sentry {

using Clock = std::chrono::system_clock;
using Data = std::map<std::string, nlohmann::json, std::less<>>;

enum class Level { debug, info, warning, error, fatal };

// "debug", "info", "warning", "error", "fatal".
std::string_view toString(Level level);

// A 32-digit lower-case hexadecimal identifier (event and trace ids).
std::string makeSentryId();
// A 16-digit lower-case hexadecimal identifier (span ids).
std::string makeSpanId();

struct Breadcrumb {
    Level level = Level::info;
    std::string category;
    // "default", "navigation", "http"...; none is "default" on the wire.
    std::optional<std::string> type{};
    std::optional<std::string> message{};
    Data data{};
    Clock::time_point timestamp = Clock::now();

    nlohmann::json toJSON() const;
};

struct User {
    std::optional<std::string> userId{};
    Data data{};

    nlohmann::json toJSON() const;
    friend bool operator==(const User&, const User&) = default;
};

struct StackFrame {
    std::uintptr_t instructionAddress = 0;
    std::optional<std::string> function{};
    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

struct Mechanism {
    // "signalhandler", "cpp_exception", "nsexception".
    std::string type;
    bool handled = true;
    std::optional<int> signal{};
    std::optional<std::uintptr_t> faultAddress{};
};

struct ExceptionValue {
    std::optional<std::string> type{};
    std::optional<std::string> value{};
    std::optional<Mechanism> mechanism{};
    // Innermost frame last, as the service wants them.
    std::vector<StackFrame> frames{};
};

// Breadcrumbs are immutable once added: scopes and events share them.
using BreadcrumbPtr = std::shared_ptr<const Breadcrumb>;

struct Event {
    std::string eventId = makeSentryId();
    std::optional<Clock::time_point> timestamp = Clock::now();
    Level level = Level::error;
    std::optional<std::string> message{};
    std::optional<std::string> logger{};
    Data extra{};
    std::map<std::string, std::string, std::less<>> tags{};
    std::optional<User> user{};
    std::vector<BreadcrumbPtr> breadcrumbs{};
    std::vector<ExceptionValue> exceptions{};
    std::optional<std::string> releaseName{};
    std::optional<std::string> environment{};

    // The event payload of the service's ingestion format.
    nlohmann::json toJSON() const;
};

// Compact JSON text; bytes that are not UTF-8 (texts from crash records,
// exception messages, log text) are replaced rather than thrown over.
std::string dumpJSON(const nlohmann::json& json);

// Seconds since 1970 with fractional milliseconds, as the service reads
// timestamps.
double timestampSeconds(Clock::time_point time);

}  // namespace nvk::sentry
