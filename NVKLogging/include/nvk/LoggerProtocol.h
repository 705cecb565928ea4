#pragma once
// Log sinks. A sink type has a static part (whether it is used at all, its
// one-time set-up, the calls that reach the type as a whole) and instances,
// one per log. In C++ the static part is a LoggerType object; loggerType<S>()
// makes one from a sink class S that spells the static requirements as
// static member functions (the LoggerProtocolType concept).
//
// Every requirement may be called from any thread, concurrently, including
// on the same instance; none is ever called with a lock of the logging
// module held, so a sink may log again.

#include "nvk/Error.h"
#include "nvk/LogAttributes.h"
#include "nvk/LogContext.h"
#include "nvk/SourceLocation.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// One sink instance, created for one log.
class LoggerProtocol {
public:
    virtual ~LoggerProtocol() = default;

    virtual std::string_view name() const = 0;

    // message carries the log's prefix; identity and attributes are resolved
    // and merged already.
    virtual void log(LogLevel level, const std::string& message, const ErrorPtr& error,
                     const std::optional<LogUserIdentity>& userIdentity,
                     const std::optional<LogAttributes>& userAttributes,
                     const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) = 0;

    virtual void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                        const std::optional<LogUserIdentity>& userIdentityOverride,
                                        const std::optional<LogAttributes>& additionalUserAttributes,
                                        const std::optional<LogAttributes>& attributes,
                                        const SourceLocation& sourceLocation) = 0;
};

// The static part of a sink type.
class LoggerType {
public:
    virtual ~LoggerType() = default;

    // `LoggerProtocol.init`: the sink of the log named `name` (a string with
    // static storage).
    virtual std::shared_ptr<LoggerProtocol> makeLogger(std::string_view name) const = 0;
    virtual bool shouldEnable() const = 0;
    virtual void setUpLogging(const LogAttributes& globalAttributes) const = 0;
    virtual void setUserIdentity(const std::optional<LogUserIdentity>& identity,
                                 const LogAttributes& userAttributes) const = 0;
    virtual void setGlobalAttributes(const LogAttributes& attributes) const = 0;
    virtual void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                          const std::optional<LogUserIdentity>& identity,
                                          const std::optional<LogAttributes>& attributes,
                                          const SourceLocation& sourceLocation) const = 0;
    // The value keeps its own kind inside the LogAttributeValue.
    virtual void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                        const LogAttributeValue& value,
                                        const std::optional<LogUserIdentity>& identity,
                                        const std::optional<LogAttributes>& attributes,
                                        const SourceLocation& sourceLocation) const = 0;
};

using LoggerTypeRef = std::shared_ptr<const LoggerType>;

// The static requirements of a sink type that needs no process-wide set-up
// and ignores flag evaluations. A sink class inherits it next to
// LoggerProtocol and writes only the requirements it does something with.
struct LoggerTypeWithoutSetUp {
    static bool shouldEnable() { return true; }
    static void setUpLogging(const LogAttributes&) {}
    static void setUserIdentity(const std::optional<LogUserIdentity>&, const LogAttributes&) {}
    static void setGlobalAttributes(const LogAttributes&) {}
    static void logFeatureGateEvaluation(const std::string&, bool, const std::string&,
                                         const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                         const SourceLocation&) {}
    static void logParameterEvaluation(const std::string&, const std::string&, const LogAttributeValue&,
                                       const std::optional<LogUserIdentity>&, const std::optional<LogAttributes>&,
                                       const SourceLocation&) {}
};

template <class S>
concept LoggerProtocolType =
    std::derived_from<S, LoggerProtocol> && std::constructible_from<S, std::string_view> &&
    requires(const LogAttributes& attributes, const std::optional<LogUserIdentity>& identity,
             const std::optional<LogAttributes>& optionalAttributes, const SourceLocation& location,
             const LogAttributeValue& value, const std::string& text) {
        { S::shouldEnable() } -> std::convertible_to<bool>;
        S::setUpLogging(attributes);
        S::setUserIdentity(identity, attributes);
        S::setGlobalAttributes(attributes);
        S::logFeatureGateEvaluation(text, true, text, identity, optionalAttributes, location);
        S::logParameterEvaluation(text, text, value, identity, optionalAttributes, location);
    };

namespace detail {

template <LoggerProtocolType S>
class StaticLoggerType final : public LoggerType {
public:
    std::shared_ptr<LoggerProtocol> makeLogger(std::string_view name) const override {
        return std::make_shared<S>(name);
    }
    bool shouldEnable() const override { return S::shouldEnable(); }
    void setUpLogging(const LogAttributes& globalAttributes) const override { S::setUpLogging(globalAttributes); }
    void setUserIdentity(const std::optional<LogUserIdentity>& identity,
                         const LogAttributes& userAttributes) const override {
        S::setUserIdentity(identity, userAttributes);
    }
    void setGlobalAttributes(const LogAttributes& attributes) const override { S::setGlobalAttributes(attributes); }
    void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                  const std::optional<LogUserIdentity>& identity,
                                  const std::optional<LogAttributes>& attributes,
                                  const SourceLocation& sourceLocation) const override {
        S::logFeatureGateEvaluation(gateName, value, providerName, identity, attributes, sourceLocation);
    }
    void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                const LogAttributeValue& value, const std::optional<LogUserIdentity>& identity,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) const override {
        S::logParameterEvaluation(configurationName, parameterName, value, identity, attributes, sourceLocation);
    }
};

}  // namespace detail

// The sink type of S, for Log::configure.
template <LoggerProtocolType S>
LoggerTypeRef loggerType() {
    return std::make_shared<const detail::StaticLoggerType<S>>();
}

}  // namespace nvk
