#pragma once
// The values a log entry is made of, and the context a log reads on
// every entry.

#include "nvk/LogAttributes.h"
#include "nvk/StatscTagValue.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// `Log.Level`. There is no threshold; `debug` is never delivered.
enum class LogLevel { debug = 0, info = 1, notice = 2, warn = 3, error = 4, critical = 5 };

inline constexpr std::array<LogLevel, 6> kAllLogLevels{LogLevel::debug,  LogLevel::info,  LogLevel::notice,
                                                       LogLevel::warn,   LogLevel::error, LogLevel::critical};

std::string_view toString(LogLevel level);

// `Log.UserIdentity`.
struct LogUserIdentity {
    std::optional<std::string> id{};
    std::optional<std::string> email{};
    std::optional<std::string> accountID{};

    friend bool operator==(const LogUserIdentity&, const LogUserIdentity&) = default;
};

struct LogContext {
    // Used when a call passes no identity.
    std::optional<LogUserIdentity> userIdentityOverride{};
    // Merged under every entry's own user attributes.
    std::optional<LogAttributes> additionalUserAttributes{};
    // Merged under every entry's own attributes (never prefixed).
    std::optional<LogAttributes> additionalAttributes{};
    // Added to metrics recorded through the log.
    StatscTags statscLowCardinalityUserInfo{};
    // While true the log drops everything.
    bool isDisabled = false;
};

// Read afresh on every entry, from any thread: implementations must be
// thread-safe and cheap (return a shared snapshot, not a new copy).
class LogContextProviding {
public:
    virtual ~LogContextProviding() = default;
    // Null when there is no context.
    virtual std::shared_ptr<const LogContext> logContext() const = 0;
};

class DefaultLogContextProvider final : public LogContextProviding {
public:
    explicit DefaultLogContextProvider(std::optional<LogContext> context = std::nullopt)
        : logContext_(context ? std::make_shared<const LogContext>(std::move(*context)) : nullptr) {}
    std::shared_ptr<const LogContext> logContext() const override { return logContext_; }

private:
    std::shared_ptr<const LogContext> logContext_;
};

// The process-wide gate of every entry. Asked under the policy lock: it
// must be quick and must not log.
class LoggerPolicy {
public:
    virtual ~LoggerPolicy() = default;
    virtual bool isEnabled() const = 0;
};

class DefaultLoggerPolicy final : public LoggerPolicy {
public:
    bool isEnabled() const override { return true; }
};

}  // namespace nvk
