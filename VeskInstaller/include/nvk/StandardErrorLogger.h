#pragma once
// The installer's own log sink until the remote sinks exist: one line per
// record on standard error, "<level> <category>: " followed by the
// unified-log line format (OSLogger::formattedText). Assertion failures
// are written as level "assertion". shouldEnable() is true. Each line is
// written with one write(2), so lines from several threads never mix.

#include "nvk/LoggerProtocol.h"

#include <string>
#include <string_view>

namespace nvk {

class StandardErrorLogger final : public LoggerProtocol, public LoggerTypeWithoutSetUp {
public:
    explicit StandardErrorLogger(std::string_view name) : name_(name) {}

    static LoggerTypeRef type();
    static std::string line(std::string_view level, std::string_view category, const std::string& message,
                            const ErrorPtr& error, const std::optional<LogAttributes>& attributes,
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

private:
    std::string_view name_;
};

}  // namespace nvk
