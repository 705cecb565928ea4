#pragma once
// The two registries every log gets its sinks and trace emitters from: the
// logger-type registry (the enabled sink types) and the trace-emitter
// registry (the enabled emitter types), each a locked action queue that
// stays pending until configure().
//
// One process-wide registry (shared(), never destroyed) backs Log::configure
// and the static calls of Log; a separate registry can be given to a Log at
// creation, which tests use to start from a pending state.
//
// Copies share the same two queues. Every operation may be called from any
// thread; sink-type calls run with no lock held, on the calling thread once
// configured, otherwise inside configure() on its thread, in submission
// order.

#include "nvk/LockedActionQueue.h"
#include "nvk/LoggerProtocol.h"
#include "nvk/TraceEmitting.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class LogRegistry {
public:
    using LoggerTypes = std::shared_ptr<const std::vector<LoggerTypeRef>>;
    using TraceEmitterTypes = std::shared_ptr<const std::vector<TraceEmitterTypeRef>>;

    // Both registries pending and empty.
    LogRegistry();

    // The process-wide registry; lives until the process ends.
    static const LogRegistry& shared();

    // Keeps the types whose shouldEnable() is true (asked once each, in
    // order), sets each kept type up with the global attributes, then
    // configures the registry, which creates the sinks of every log made so
    // far and releases what they queued. Then the same for emitter types.
    // A second call repeats shouldEnable and set-up but changes no list.
    void configure(const std::vector<LoggerTypeRef>& loggerTypes,
                   const std::vector<TraceEmitterTypeRef>& traceEmitterTypes,
                   const LogAttributes& globalAttributes) const;

    // Reach every enabled sink type, in list order. Not gated by the policy.
    void setUserIdentity(const std::optional<LogUserIdentity>& identity, const LogAttributes& userAttributes) const;
    void setGlobalAttributes(const LogAttributes& attributes) const;

    // Dropped at once when the logger policy refuses, otherwise delivered
    // to every enabled sink type.
    void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                  const std::optional<LogUserIdentity>& identity,
                                  const std::optional<LogAttributes>& attributes,
                                  const SourceLocation& sourceLocation) const;
    void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                const LogAttributeValue& value, const std::optional<LogUserIdentity>& identity,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) const;

    const LockedActionQueue<LoggerTypes>& loggerTypes() const noexcept { return loggerTypes_; }
    const LockedActionQueue<TraceEmitterTypes>& traceEmitterTypes() const noexcept { return traceEmitterTypes_; }

private:
    LockedActionQueue<LoggerTypes> loggerTypes_;
    LockedActionQueue<TraceEmitterTypes> traceEmitterTypes_;
};

}  // namespace nvk
