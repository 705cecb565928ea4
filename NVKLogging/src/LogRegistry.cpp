#include "nvk/LogRegistry.h"

#include "nvk/Log.h"

namespace nvk {

LogRegistry::LogRegistry() = default;

const LogRegistry& LogRegistry::shared() {
    static const LogRegistry* registry = new LogRegistry();  // never destroyed: logs outlive static destruction
    return *registry;
}

void LogRegistry::configure(const std::vector<LoggerTypeRef>& loggerTypes,
                            const std::vector<TraceEmitterTypeRef>& traceEmitterTypes,
                            const LogAttributes& globalAttributes) const {
    std::vector<LoggerTypeRef> keptLoggers;
    for (const auto& type : loggerTypes) {
        if (type && type->shouldEnable()) keptLoggers.push_back(type);
    }
    for (const auto& type : keptLoggers) type->setUpLogging(globalAttributes);
    loggerTypes_.configure(std::make_shared<const std::vector<LoggerTypeRef>>(std::move(keptLoggers)));

    std::vector<TraceEmitterTypeRef> keptEmitters;
    for (const auto& type : traceEmitterTypes) {
        if (type && type->shouldEnable()) keptEmitters.push_back(type);
    }
    for (const auto& type : keptEmitters) type->setUpTracing(globalAttributes);
    traceEmitterTypes_.configure(std::make_shared<const std::vector<TraceEmitterTypeRef>>(std::move(keptEmitters)));
}

void LogRegistry::setUserIdentity(const std::optional<LogUserIdentity>& identity,
                                  const LogAttributes& userAttributes) const {
    loggerTypes_.perform([identity, userAttributes](const LoggerTypes& types) {
        for (const auto& type : *types) type->setUserIdentity(identity, userAttributes);
    });
}

void LogRegistry::setGlobalAttributes(const LogAttributes& attributes) const {
    loggerTypes_.perform([attributes](const LoggerTypes& types) {
        for (const auto& type : *types) type->setGlobalAttributes(attributes);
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
                type->logFeatureGateEvaluation(gateName, value, providerName, identity, attributes, sourceLocation);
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
            type->logParameterEvaluation(configurationName, parameterName, value, identity, attributes,
                                         sourceLocation);
        }
    });
}

}  // namespace nvk
