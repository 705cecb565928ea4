#pragma once
// A stand-in for the platform's unified-log `Logger`: records of a type,
// for a subsystem and a category, on the system log. On Linux records go
// to syslog(3): the process subsystem is the syslog identity (openlog is
// called once, with the first subsystem used), the category leads the
// message ("<category>: <text>"), and the type maps to a priority (debug:
// LOG_DEBUG, info: LOG_INFO, default: LOG_NOTICE, error: LOG_ERR, fault:
// LOG_CRIT). A type is enabled when the process log mask lets its priority
// through.
//
// The backend is process-wide and replaceable (tests record instead of
// writing). Loggers are immutable and may write from any thread.

#include <memory>
#include <string>
#include <string_view>

namespace nvk {

enum class OSLogType { debug, info, default_, error, fault };

std::string_view toString(OSLogType type);

class UnifiedLogBackend {
public:
    virtual ~UnifiedLogBackend() = default;
    virtual bool isEnabled(const std::string& subsystem, const std::string& category, OSLogType type) const = 0;
    virtual void write(const std::string& subsystem, const std::string& category, OSLogType type,
                       const std::string& text) = 0;
};

// Writes with syslog(3).
class SyslogBackend final : public UnifiedLogBackend {
public:
    static int priority(OSLogType type);
    bool isEnabled(const std::string& subsystem, const std::string& category, OSLogType type) const override;
    void write(const std::string& subsystem, const std::string& category, OSLogType type,
               const std::string& text) override;
};

class UnifiedLogger {
public:
    UnifiedLogger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const noexcept { return subsystem_; }
    const std::string& category() const noexcept { return category_; }

    bool isEnabled(OSLogType type) const;
    void log(OSLogType type, const std::string& text) const;

    // The process-wide backend; a SyslogBackend until replaced. Null
    // restores it.
    static void setBackend(std::shared_ptr<UnifiedLogBackend> backend);

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace nvk
