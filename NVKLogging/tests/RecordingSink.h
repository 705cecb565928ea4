/*
 * Lets tests observe what the logging and tracing code does with its sinks. A test creates one
 * Journal, shares it among the recording types it registers, runs the code and reads the events
 * back, telling the types apart by the names it gave them. Two policy helpers go with this: one
 * swaps the process-wide policy for a scope, the other gives a fixed answer and can count how
 * often it was asked.
 */
#pragma once
// Test sink and emitter types that write every call they receive into a
// shared journal, in order, with the calling thread.

#include "nvk/Log.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvk::test_support {

// The defaults let each recorder name only the fields it has. Designated initializers must follow
// declaration order, so moving a member here can break the code that builds events.
struct JournalEvent {
    std::string kind{};  // setUp, make, log, assertion, gate, parameter, identity, globals, span, child, finish
    std::string typeName{};
    std::string logName{};
    LogLevel level = LogLevel::info;
    std::string message{};
    ErrorPtr error{};
    std::optional<LogUserIdentity> identity{};
    std::optional<LogAttributes> userAttributes{};
    std::optional<LogAttributes> attributes{};
    SourceLocation location{};
    // The default is evaluated while the event is being built, so it holds the recorder's calling
    // thread as long as the event is created there and not handed over first.
    std::thread::id thread = std::this_thread::get_id();
};

class Journal {
public:
    void add(JournalEvent event);
    std::vector<JournalEvent> events() const;
    std::vector<JournalEvent> events(const std::string& kind) const;
    // "kind:type:log:message" lines, for compact order checks.
    std::vector<std::string> lines() const;

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<JournalEvent> events_;
};

// The overrides are const, yet they can still append, because constness doesn't extend through the
// shared pointer to the journal.
class RecordingLoggerType final : public LoggerType {
public:
    RecordingLoggerType(std::string typeName, std::shared_ptr<Journal> journal, bool enabled = true)
        : typeName_(std::move(typeName)), journal_(std::move(journal)), enabled_(enabled) {}

    std::shared_ptr<LoggerProtocol> makeLogger(std::string_view name) const override;
    bool shouldEnable() const override;
    void setUpLogging(const LogAttributes& globalAttributes) const override;
    void setUserIdentity(const std::optional<LogUserIdentity>& identity,
                         const LogAttributes& userAttributes) const override;
    void setGlobalAttributes(const LogAttributes& attributes) const override;
    void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                  const std::optional<LogUserIdentity>& identity,
                                  const std::optional<LogAttributes>& attributes,
                                  const SourceLocation& sourceLocation) const override;
    void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                const LogAttributeValue& value, const std::optional<LogUserIdentity>& identity,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) const override;

private:
    std::string typeName_;
    std::shared_ptr<Journal> journal_;
    // Only the answer given by shouldEnable. It doesn't stop the other methods from recording when
    // they are called.
    bool enabled_;
};

class RecordingEmitterType final : public TraceEmitterType {
public:
    RecordingEmitterType(std::string typeName, std::shared_ptr<Journal> journal, bool enabled = true)
        : typeName_(std::move(typeName)), journal_(std::move(journal)), enabled_(enabled) {}

    std::shared_ptr<TraceEmitting> makeEmitter(std::string_view name) const override;
    bool shouldEnable() const override;
    void setUpTracing(const LogAttributes& globalAttributes) const override;

private:
    std::string typeName_;
    std::shared_ptr<Journal> journal_;
    bool enabled_;
};

// Replaces the process-wide logger policy for a scope.
class ScopedLoggerPolicy {
public:
    explicit ScopedLoggerPolicy(std::shared_ptr<const LoggerPolicy> policy) { Log::setPolicy(std::move(policy)); }
    // Installs a new default policy rather than the one that was active before, so after an inner
    // scope ends an outer one is no longer in force. Use one scope at a time.
    ~ScopedLoggerPolicy() { Log::setPolicy(std::make_shared<DefaultLoggerPolicy>()); }
    // A copy would reset the policy when it was destroyed, while the first object was still in
    // scope.
    ScopedLoggerPolicy(const ScopedLoggerPolicy&) = delete;
    ScopedLoggerPolicy& operator=(const ScopedLoggerPolicy&) = delete;
};

class FixedLoggerPolicy final : public LoggerPolicy {
public:
    explicit FixedLoggerPolicy(bool enabled, std::shared_ptr<int> asked = nullptr)
        : enabled_(enabled), asked_(std::move(asked)) {}
    bool isEnabled() const override {
        // The counter is shared with the test, which can read it afterwards; a null pointer turns
        // counting off. It is a plain int, so only one thread may ask at a time.
        if (asked_) ++*asked_;
        return enabled_;
    }

private:
    bool enabled_;
    std::shared_ptr<int> asked_;
};

}  // namespace nvk::test_support
