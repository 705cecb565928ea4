#pragma once
// The log sink that sends records to the Datadog log intake, one instance
// per named log, through the log-intake client instance instanceName().
// Every record carries, beside the caller's attributes, the process state
// of makeAttributes(): application state, foreground interval, tracked
// gates and experiment parameters (when tracking is on), the error's
// domain and code, the source location from warn up, and the user ("usr."
// keys). Of a user identity only id and accountID leave the device.
//
// All process-wide state is static, each value behind its own lock; no
// lock is held while anything is logged, so the sink may log through the
// facade (the "datadog" log) without feeding back into itself under a lock.
// Records only build values and enqueue them: no I/O on the logging thread.

#include "nvk/ApplicationState.h"
#include "nvk/LoggerProtocol.h"
#include "nvk/PersonalLogValue.h"
#include "nvk/URL.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class ApplicationStateObserver;
class DatadogLogsLogger;

// Records leave the machine: personal values are left out (RemoteLogSink).
class DatadogLogger final : public LoggerProtocol, public RemoteLogSink {
public:
    // Information-dictionary keys of the two build-time client tokens; an
    // absent or empty token leaves the instance inert.
    static constexpr std::string_view kBrowserClientTokenKey = "NVKDatadogBrowserClientToken";
    static constexpr std::string_view kChatClientTokenKey = "NVKDatadogChatClientToken";
    // The maker's API host (host or host:port); a placeholder when absent.
    static constexpr std::string_view kAPIHostKey = "NVKAPIHost";

    static const std::vector<std::string>& gateNamePrefixes();
    static const std::map<std::string, std::string, std::less<>>& featureFlagServiceIDs();

    explicit DatadogLogger(std::string_view name);

    std::string_view name() const override { return name_; }

    // "com.norvik.kavel" for the browser, "com.norvik.chat" otherwise.
    static const std::string& instanceName();
    // https://<API host>/ces/v1/telemetry/intake
    static URL customEndpoint();

    // True exactly when "quorrel-ios-datadog-disabled" is off; the first
    // gate read of the process.
    static bool shouldEnable();
    // The instance, the logs feature (reading "ios_heavy_traffic_log_sampling"
    // and "quorrel-ios-use-datadog-custom-endpoint"), the global attributes,
    // then the application-state observation on the main executor. draw
    // gives the heavy-traffic draw in [0, 4] (the system random source when
    // empty).
    static void setUpLogging(const LogAttributes& globalAttributes, std::function<int()> draw = {});
    static void setUserIdentity(const std::optional<LogUserIdentity>& identity, const LogAttributes& attributes);
    static void setGlobalAttributes(const LogAttributes& attributes);
    static void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& serviceID,
                                         const std::optional<LogUserIdentity>& identity,
                                         const std::optional<LogAttributes>& userAttributes,
                                         const SourceLocation& sourceLocation);
    static void logParameterEvaluation(const std::string& layerName, const std::string& parameterName,
                                       const LogAttributeValue& value, const std::optional<LogUserIdentity>& identity,
                                       const std::optional<LogAttributes>& userAttributes,
                                       const SourceLocation& sourceLocation);

    void log(LogLevel level, const std::string& message, const ErrorPtr& error,
             const std::optional<LogUserIdentity>& userIdentity, const std::optional<LogAttributes>& userAttributes,
             const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) override;
    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>& userIdentityOverride,
                                const std::optional<LogAttributes>& additionalUserAttributes,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) override;

    static LogAttributes makeAttributes(const std::optional<LogAttributes>& attributes,
                                        const SourceLocation& sourceLocation, const ErrorPtr& error, LogLevel level,
                                        const std::optional<LogUserIdentity>& identity,
                                        const std::optional<LogAttributes>& userAttributes);
    static void addUserAttributes(LogAttributes& attributes, const std::optional<LogUserIdentity>& identity,
                                  const std::optional<LogAttributes>& userAttributes);

    static void enableFeatureFlagTracking();
    static void enableExperimentTracking();
    static void trackFeatureFlag(const std::string& serviceID, const std::string& gateName, bool value);
    static void trackExperimentParameter(const std::string& key, const LogAttributeValue& value);
    static std::string sanitizedFeatureFlagServiceID(const std::string& serviceID);
    // "quorrel-ios-datadog-disabled" -> "datadog-disabled".
    static std::string removingPrefixes(std::string_view text);

    // Main thread: follows the application-state observer of the shared
    // container (or the one given).
    static void observeApplicationState();
    static void observeApplicationState(const std::shared_ptr<ApplicationStateObserver>& observer);
    static void setApplicationState(std::optional<ApplicationState> state);
    // "active", "inactive", "becoming_active", "background", "unknown".
    static std::string_view applicationStateText(const ApplicationState& state);

    // The "feature-flags" logger of evaluation records.
    static const std::shared_ptr<DatadogLogger>& featureFlagLogger();

    // Back to the state at start (tests).
    static void resetForTesting();

private:
    std::shared_ptr<DatadogLogsLogger> logger_;
    std::string name_;
};

}  // namespace nvk
