#include "nvk/LogRegistry.h"

#include "nvk/Log.h"

#include "ContainedFailure.h"

namespace nvk {

LogRegistry::LogRegistry() = default;

const LogRegistry& LogRegistry::shared() {
    static const LogRegistry* registry = new LogRegistry();  // never destroyed: logs outlive static destruction
    return *registry;
}

namespace {

// Keeps the types that accept; one that throws when asked declines. Each
// kept type is then set up; one whose set-up throws is kept all the same,
// since set-up cannot report a failure.
template <class Type, class SetUp>
std::vector<std::shared_ptr<const Type>> enabledTypes(const std::vector<std::shared_ptr<const Type>>& types,
                                                      std::string_view setUpName, SetUp&& setUp) {
    std::vector<std::shared_ptr<const Type>> kept;
    for (const auto& type : types) {
        if (!type) continue;
        bool enable = false;
        detail::contained("shouldEnable", *type, [&] { enable = type->shouldEnable(); });
        if (enable) kept.push_back(type);
    }
    for (const auto& type : kept) detail::contained(setUpName, *type, [&] { setUp(*type); });
    return kept;
}

// Runs what waited on the queue. The actions contain their own failures;
// this only keeps an unexpected one (out of memory) from stopping the
// configuration that follows.
template <class Queue, class Value>
void configureContained(const Queue& queue, const Value& value) noexcept {
    detail::contained("configure", queue, [&] { queue.configure(value); });
}

}  // namespace

void LogRegistry::configure(const std::vector<LoggerTypeRef>& loggerTypes,
                            const std::vector<TraceEmitterTypeRef>& traceEmitterTypes,
                            const LogAttributes& globalAttributes) const {
    // Both halves run whatever either meets: a failing sink type must not
    // leave every log without trace emitters for the life of the process.
    auto keptLoggers = enabledTypes(loggerTypes, "setUpLogging",
                                    [&](const LoggerType& type) { type.setUpLogging(globalAttributes); });
    configureContained(loggerTypes_, LoggerTypes(std::make_shared<const std::vector<LoggerTypeRef>>(
                                         std::move(keptLoggers))));
    auto keptEmitters = enabledTypes(traceEmitterTypes, "setUpTracing",
                                     [&](const TraceEmitterType& type) { type.setUpTracing(globalAttributes); });
    configureContained(traceEmitterTypes_, TraceEmitterTypes(std::make_shared<const std::vector<TraceEmitterTypeRef>>(
                                               std::move(keptEmitters))));
}

void LogRegistry::setUserIdentity(const std::optional<LogUserIdentity>& identity,
                                  const LogAttributes& userAttributes) const {
    loggerTypes_.perform([identity, userAttributes](const LoggerTypes& types) {
        for (const auto& type : *types) {
            detail::contained("setUserIdentity", *type, [&] { type->setUserIdentity(identity, userAttributes); });
        }
    });
}

void LogRegistry::setGlobalAttributes(const LogAttributes& attributes) const {
    loggerTypes_.perform([attributes](const LoggerTypes& types) {
        for (const auto& type : *types) {
            detail::contained("setGlobalAttributes", *type, [&] { type->setGlobalAttributes(attributes); });
        }
    });
}

void LogRegistry::logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                           const std::optional<LogUserIdentity>& identity,
                                           const std::optional<LogAttributes>& attributes,
                                           const SourceLocation& sourceLocation) const {
    if (!Log::isPolicyEnabled()) return;
    loggerTypes_.perform(
        [gateName, value, providerName, identity, attributes, sourceLocation](const LoggerTypes& types) {
            for (const auto& type : *types) {
                detail::contained("logFeatureGateEvaluation", *type, [&] {
                    type->logFeatureGateEvaluation(gateName, value, providerName, identity, attributes,
                                                   sourceLocation);
                });
            }
        });
}

void LogRegistry::logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                         const LogAttributeValue& value,
                                         const std::optional<LogUserIdentity>& identity,
                                         const std::optional<LogAttributes>& attributes,
                                         const SourceLocation& sourceLocation) const {
    if (!Log::isPolicyEnabled()) return;
    loggerTypes_.perform([configurationName, parameterName, value, identity, attributes,
                          sourceLocation](const LoggerTypes& types) {
        for (const auto& type : *types) {
            detail::contained("logParameterEvaluation", *type, [&] {
                type->logParameterEvaluation(configurationName, parameterName, value, identity, attributes,
                                             sourceLocation);
            });
        }
    });
}

}  // namespace nvk
