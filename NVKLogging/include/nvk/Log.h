#pragma once
// The logging facility. A Log is a category (its name) with a message
// prefix, an optional context provider and its own sinks and trace
// emitters, obtained from the registries (LogRegistry) when they are
// configured by Log::configure. Until then every entry waits, in order, in
// the log's queue and is delivered during configure, on its thread; after
// that each entry is delivered at once on the calling thread.
//
// Gates, applied at call time in this order: the log's disabled flag, the
// process-wide LoggerPolicy, the context's isDisabled. A refused entry
// costs a flag test, the policy check (one atomic load while the policy is
// the default one, a lock otherwise) and a context read: it formats no
// text, runs no producer and builds no attributes. Pass a lambda as the
// message or attributes to defer expensive formatting past the gates.
//
// Copies share the log-once set, the sink and emitter queues; only the
// message prefix differs between copies (withMessagePrefix). A Log may be
// used from any thread. Sinks run on the reporting thread with no lock of
// this module held.
//
// Each component keeps one process-wide log, created on first use and
// never destroyed, so that it stays usable during static destruction:
//     const Log& installerLog() {
//         static const Log* log = new Log("installer");
//         return *log;
//     }

#include "nvk/Async.h"
#include "nvk/Executor.h"
#include "nvk/LogArguments.h"
#include "nvk/LogAttributes.h"
#include "nvk/LogContext.h"
#include "nvk/LogRegistry.h"
#include "nvk/LoggerProtocol.h"
#include "nvk/OptionalProtocol.h"
#include "nvk/StatscTagValue.h"
#include "nvk/TraceEmitting.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

class Statsc;
class Stopwatch;

// The optional parts of an entry.
struct LogEntryOptions {
    ErrorPtr error{};
    std::optional<LogUserIdentity> userIdentityOverride{};
    LazyLogAttributes additionalUserAttributes{};
    std::optional<LogText> attributeKeyPrefix{};
    LazyLogAttributes attributes{};
};

// Log::logOnce takes no identity or user attributes of its own.
struct LogOnceOptions {
    ErrorPtr error{};
    std::optional<LogText> attributeKeyPrefix{};
    LazyLogAttributes attributes{};
};

struct LogOptions {
    // Put in front of every message, with no separator.
    std::optional<std::string> messagePrefix{};
    std::shared_ptr<const LogContextProviding> contextProvider{};
    // A disabled log delivers nothing and never queues.
    bool isDisabled = false;
    // Where the sink and emitter types come from; the process-wide
    // registry when absent.
    std::optional<LogRegistry> registry{};
};

// The optional parts of a metric recorded through a log.
struct LogMetricOptions {
    StatscTags tags{};
    std::optional<LogUserIdentity> userIdentityOverride{};
    std::optional<StatscTags> lowCardinalityUserInfo{};
    // Counters only: false sends the tag keys unprefixed.
    bool prefixesTagKeys = true;
    // measureLatency only: where the operation runs (the shared pool when
    // empty).
    ExecutorRef isolation{};
};

class Log {
public:
    using Level = LogLevel;
    using UserIdentity = LogUserIdentity;
    using Attributes = LogAttributes;

    // `Log.SignpostToken`: ends an interval.
    class SignpostToken {
    public:
        virtual ~SignpostToken() = default;
        virtual void end() = 0;
    };
    class NoOpSignpostToken final : public SignpostToken {
    public:
        void end() override {}
    };

    // name must have static storage (a string literal): sinks keep it.
    explicit Log(std::string_view name, LogOptions options = {});

    std::string_view name() const noexcept { return name_; }
    const std::string& messagePrefix() const noexcept { return messagePrefix_; }
    const std::shared_ptr<const LogContextProviding>& contextProvider() const noexcept { return contextProvider_; }
    bool isDisabledByInitializer() const noexcept { return isDisabledByInitializer_; }
    bool hasNoTracers() const noexcept { return hasNoTracers_; }

    // A copy sharing this log's sinks, emitters and log-once set.
    Log withMessagePrefix(std::string messagePrefix) const;

    // Fixed-level entries.
    void info(LogText message, LogEntryOptions options = {},
              LogCallSite site = std::source_location::current()) const {
        log(Level::info, message, options, site);
    }
    void notice(LogText message, LogEntryOptions options = {},
                LogCallSite site = std::source_location::current()) const {
        log(Level::notice, message, options, site);
    }
    void warn(LogText message, LogEntryOptions options = {},
              LogCallSite site = std::source_location::current()) const {
        log(Level::warn, message, options, site);
    }
    void error(LogText message, LogEntryOptions options = {},
               LogCallSite site = std::source_location::current()) const {
        log(Level::error, message, options, site);
    }
    void critical(LogText message, LogEntryOptions options = {},
                  LogCallSite site = std::source_location::current()) const {
        log(Level::critical, message, options, site);
    }

    // An entry whose level is chosen at run time; debug evaluates nothing.
    void logLazily(Level level, LogText message, LogEntryOptions options = {},
                   LogCallSite site = std::source_location::current()) const {
        if (level == Level::debug) return;
        log(level, message, options, site);
    }

    // Delivers a text from a call site once while remembered (at most 100
    // remembered per log; when full, an arbitrary one is forgotten). The
    // text is remembered even when the entry is then refused.
    void logOnce(Level level, std::string_view message, LogOnceOptions options = {},
                 LogCallSite site = std::source_location::current()) const;

    // The process-wide logger policy.
    static void setPolicy(std::shared_ptr<const LoggerPolicy> policy);
    static bool isPolicyEnabled();

    // Completion helpers shared by entries, assertions and metrics.
    std::optional<UserIdentity> resolvedUserIdentity(const std::optional<UserIdentity>& userIdentityOverride) const;
    std::optional<Attributes> mergedUserAttributes(std::optional<Attributes> additionalUserAttributes) const;
    static std::optional<Attributes> prefixedAttributes(std::optional<Attributes> attributes,
                                                        const std::optional<std::string>& prefix) {
        return nvk::prefixedAttributes(std::move(attributes), prefix);
    }
    std::optional<Attributes> mergedAttributes(std::optional<Attributes> attributes,
                                               const std::optional<std::string>& prefix) const;
    std::optional<StatscTags> mergedLowCardinalityUserInfo(std::optional<StatscTags> lowCardinalityUserInfo) const;

    // Set-up of the process-wide registries (LogRegistry::shared()).
    static void configure(const std::vector<LoggerTypeRef>& loggerTypes,
                          const std::vector<TraceEmitterTypeRef>& traceEmitterTypes,
                          const Attributes& globalAttributes);
    static void setUserIdentity(const std::optional<UserIdentity>& identity, const Attributes& userAttributes);
    static void setGlobalAttributes(const Attributes& attributes);
    static void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                         const std::optional<UserIdentity>& identity,
                                         const std::optional<Attributes>& attributes,
                                         const SourceLocation& sourceLocation);
    template <class T>
    static void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                       const T& value, const std::optional<UserIdentity>& identity,
                                       const std::optional<Attributes>& attributes,
                                       const SourceLocation& sourceLocation) {
        LogRegistry::shared().logParameterEvaluation(configurationName, parameterName, LogAttributeValue(value),
                                                     identity, attributes, sourceLocation);
    }

    // A span on this log's emitters, or a NoOpSpanToken when the log is
    // refused by its gates or has no tracers. An unfinished span is
    // finished as abandoned when its last reference goes.
    std::shared_ptr<TraceToken> startSpan(std::string name, const TraceOperationName& operation,
                                          const std::optional<UUID>& traceID = std::nullopt) const;

    // Assertions: reported, never trapped. Same gates as entries.
    void assertionFailure(LogText message, LogEntryOptions options = {},
                          LogCallSite site = std::source_location::current()) const;
    void assertionFailureAsError(LogText message, LogEntryOptions options = {},
                                 LogCallSite site = std::source_location::current()) const;
    // `Log.assert` (named so because assert is a macro): when the condition
    // is false, evaluates the message, key prefix and attributes (before
    // the gates) and reports an assertion failure.
    void assertThat(bool condition, LogText message, LogEntryOptions options = {},
                    LogCallSite site = std::source_location::current()) const;
    void assertThatAsError(bool condition, LogText message, LogEntryOptions options = {},
                           LogCallSite site = std::source_location::current()) const;
    // For assertNotNil: reports with the context's identity and user
    // attributes and the given attributes, no key prefix.
    void reportMissingValue(LogText message, ErrorPtr error, LazyLogAttributes attributes,
                            const LogCallSite& site) const;

    // Signposts record nothing: the token's end() does nothing.
    std::shared_ptr<SignpostToken> beginSignpost() const { return std::make_shared<NoOpSignpostToken>(); }
    // Runs operation and returns (or rethrows) what it returns (throws);
    // name and attributes are never evaluated. An operation returning an
    // Async<T> gives that Async<T> back.
    template <class Name, class Attrs, class Operation>
    decltype(auto) withSignpost(Name&& /*name*/, Attrs&& /*attributes*/, const LogCallSite& /*site*/,
                                Operation&& operation) const {
        return std::forward<Operation>(operation)();
    }
    template <class Operation>
    decltype(auto) withSignpost(std::string_view /*name*/, Operation&& operation) const {
        return std::forward<Operation>(operation)();
    }

    // Metrics through this log's Statsc; the log's own gates do not apply.
    void count(std::string metric, std::int64_t value, std::string tagKeyPrefix, LogMetricOptions options = {},
               LogCallSite site = std::source_location::current()) const;
    void histogram(std::string metric, double value, std::string tagKeyPrefix, LogMetricOptions options = {},
                   LogCallSite site = std::source_location::current()) const;
    // Runs operation, records its latency, returns its value or rethrows
    // its error. tags maps the outcome (value, or the error) to tags.
    // Defined in "nvk/Statsc.h".
    template <class T, class TagsFunction>
    Async<T> measureLatency(std::string metric, std::string tagKeyPrefix, TagsFunction tags,
                            std::function<Async<T>()> operation, LogMetricOptions options = {},
                            LogCallSite site = std::source_location::current()) const;

    // This log's metrics facade (one per log name).
    Statsc statscClient() const;
    // A new stopwatch reporting to this log.
    std::shared_ptr<Stopwatch> stopwatch() const;

    // The process-wide "statsc" log.
    static const Log& statsc();

private:
    friend class Stopwatch;
    friend class Statsc;
    struct Shared;
    struct Record;

    void log(Level level, const LogText& message, LogEntryOptions& options, const LogCallSite& site) const;
    // The three gates.
    bool passesGates() const;
    // Completes an entry that passed the gates and hands it to the sinks.
    // Each step that needs the context asks the provider afresh, since the
    // context may change at any time (a user signs in).
    void deliver(bool asAssertion, Level level, std::string message, LogEntryOptions& options,
                 std::optional<std::string> keyPrefix, std::optional<Attributes> attributes,
                 const LogCallSite& site) const;
    void submit(Record&& record) const;

    std::string_view name_;
    std::string messagePrefix_;
    std::shared_ptr<const LogContextProviding> contextProvider_;
    bool isDisabledByInitializer_ = false;
    bool hasNoTracers_ = true;
    std::shared_ptr<const Shared> shared_;
};

// `Log.assertNotNil`: returns value unchanged; when it is absent, reports
// an assertion failure through log (message and attributes evaluated only
// then).
template <OptionalProtocol T>
const T& assertNotNil(const T& value, LogText message, const Log& log, ErrorPtr error = nullptr,
                      LazyLogAttributes attributes = {}, LogCallSite site = std::source_location::current()) {
    if (!value.has_value()) log.reportMissingValue(message, std::move(error), std::move(attributes), site);
    return value;
}

// The second form: runs operation with the unwrapped value when present.
template <OptionalProtocol T, class Operation>
    requires std::invocable<Operation&, const OptionalWrapped<T>&>
const T& assertNotNil(const T& value, LogText message, const Log& log, Operation&& operation,
                      ErrorPtr error = nullptr, LazyLogAttributes attributes = {},
                      LogCallSite site = std::source_location::current()) {
    if (value.has_value()) {
        std::invoke(operation, *value);
    } else {
        log.reportMissingValue(message, std::move(error), std::move(attributes), site);
    }
    return value;
}

}  // namespace nvk
