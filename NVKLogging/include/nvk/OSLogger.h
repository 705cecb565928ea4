#pragma once
// The sink that writes entries, flag evaluations and assertion failures to
// the unified log (UnifiedLogger), one line of text per record. Its
// shouldEnable() is false: handed to Log::configure it is never set up or
// instantiated. It fixes how an entry is rendered as one line:
//     [<file>:<line> (<function>)] - <body>[ (Error: <description>)][ <JSON>]
// where the JSON (pretty-printed, keys sorted, slashes unescaped) lists
// the attributes whose value is not absent.
//
// Nothing is formatted for a type the log would drop. Immutable after
// creation; writes may come from any thread at once.

#include "nvk/LoggerProtocol.h"
#include "nvk/UnifiedLogger.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

namespace BuildInfo {
class Process;
}

class OSLogger final : public LoggerProtocol {
public:
    explicit OSLogger(std::string_view name);

    // The sink type for Log::configure.
    static LoggerTypeRef type();

    // The process's bundle identifier as build information expects it,
    // else "com.norvik.chat". Computed once.
    static const std::string& subsystem();
    static std::string subsystem(const BuildInfo::Process& process);

    // The process-wide "feature-flags" logger that flag and parameter
    // evaluations are written to.
    static const OSLogger& featureFlagLogger();

    static OSLogType logType(LogLevel level);
    static std::string formattedText(const SourceLocation& sourceLocation, const ErrorPtr& error,
                                     const std::optional<LogAttributes>& attributes, std::string_view body);
    static std::string prettyJSON(const LogAttributes& attributes);

    // LoggerProtocol static requirements.
    static bool shouldEnable() { return false; }
    static void setUpLogging(const LogAttributes&) {}
    static void setUserIdentity(const std::optional<LogUserIdentity>&, const LogAttributes&) {}
    static void setGlobalAttributes(const LogAttributes&) {}
    static void logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                         const std::optional<LogUserIdentity>& identity,
                                         const std::optional<LogAttributes>& attributes,
                                         const SourceLocation& sourceLocation);
    static void logParameterEvaluation(const std::string& configurationName, const std::string& parameterName,
                                       const LogAttributeValue& value,
                                       const std::optional<LogUserIdentity>& identity,
                                       const std::optional<LogAttributes>& attributes,
                                       const SourceLocation& sourceLocation);

    std::string_view name() const override { return name_; }
    const UnifiedLogger& logger() const noexcept { return logger_; }

    void log(LogLevel level, const std::string& message, const ErrorPtr& error,
             const std::optional<LogUserIdentity>& userIdentity, const std::optional<LogAttributes>& userAttributes,
             const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) override;
    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>& userIdentityOverride,
                                const std::optional<LogAttributes>& additionalUserAttributes,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) override;

private:
    std::string_view name_;
    UnifiedLogger logger_;
};

}  // namespace nvk
