#pragma once
// The log sink that feeds the crash-reporting client: records become
// breadcrumbs, gate and parameter evaluations breadcrumbs and scope tags,
// global attributes scope tags, the user identity the client's user, and
// an assertion failure (sampled and filtered by remote configuration) an
// event of its own. Of an identity only the id and the account id leave
// the device, never the e-mail.
//
// Every requirement is called on the logging thread and only hands values
// to the client, which keeps them in memory (breadcrumbs, tags) or queues
// the event for its uploader: no I/O, no wait for the network.

#include "nvk/FeatureFlagModels.h"
#include "nvk/LoggerProtocol.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PersonalLogValue.h"
#include "nvk/SentryTypes.h"

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nvk {

// Records leave the machine: personal values are left out (RemoteLogSink).
class SentryLogger final : public LoggerProtocol, public RemoteLogSink {
public:
    struct SentryUser {
        std::optional<LogUserIdentity> userIdentity;
        LogAttributes attributes;
    };

    explicit SentryLogger(std::string_view name) : name_(name) {}

    // LoggerProtocol static requirements.
    static bool shouldEnable();
    static void setUpLogging(const LogAttributes& globalAttributes) { setGlobalTags(globalAttributes); }
    static void setUserIdentity(const std::optional<LogUserIdentity>& identity, const LogAttributes& userAttributes);
    static void setGlobalAttributes(const LogAttributes& attributes) { setGlobalTags(attributes); }
    static void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& serviceID,
                                         const std::optional<LogUserIdentity>& identity,
                                         const std::optional<LogAttributes>& userAttributes,
                                         const SourceLocation& sourceLocation);
    static void logParameterEvaluation(const std::string& layerName, const std::string& parameterName,
                                       const LogAttributeValue& value, const std::optional<LogUserIdentity>& identity,
                                       const std::optional<LogAttributes>& userAttributes,
                                       const SourceLocation& sourceLocation);

    std::string_view name() const override { return name_; }
    void log(LogLevel level, const std::string& message, const ErrorPtr& error,
             const std::optional<LogUserIdentity>& userIdentity, const std::optional<LogAttributes>& userAttributes,
             const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) override;
    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>& userIdentityOverride,
                                const std::optional<LogAttributes>& additionalUserAttributes,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) override;

    static void setGlobalTags(const LogAttributes& attributes);
    static std::optional<sentry::User> makeUser(const std::optional<SentryUser>& stored,
                                                const std::optional<LogUserIdentity>& identityOverride,
                                                const std::optional<LogAttributes>& extraUserAttributes);
    static void addUserFields(sentry::Data& data, const std::optional<LogUserIdentity>& identity,
                              const std::optional<LogAttributes>& userAttributes);
    static sentry::Level breadcrumbLevel(LogLevel level);
    // At most one of tagPrefixes removed, tried in order.
    static std::string withoutTagPrefix(std::string_view name);
    static std::string layerTagKey(std::string_view layerName, std::string_view parameterName);

    static constexpr std::array<std::string_view, 5> tagPrefixes{"quorrel-ios-", "quorrel-", "quorrel_", "ios-",
                                                                 "ios_"};

    // The process-wide state.
    static const OSAllocatedUnfairLock<std::optional<SentryUser>>& currentUser();
    // Draws in [0, 1) for the assertion sampling; the system's random
    // source unless replaced (tests).
    static void setRandomSource(std::function<double()> source);

private:
    std::string_view name_;
};

const StatsigFeatureFlag& disableSentryLoggerFlag();           // "quorrel-ios-disable-sentry-logger"
const StatsigRemoteConfig& sentryLoggerSampleRateConfig();     // "quorrel-ios-sentry-logger-sample-rate"
const StatsigRemoteConfig& sentryLoggerAssertionFilterConfig();  // "quorrel-ios-sentry-logger-assertion-filter"

}  // namespace nvk
