/*
 * Sends log entries to one process-wide backend, which is syslog until another is set. A logger
 * object carries its subsystem and category and fetches the current backend on each call, so a
 * change made through setBackend reaches existing loggers too. The syslog backend maps each level
 * to a priority, and the same mapping answers whether the level is enabled.
 */
#include "nvk/UnifiedLogger.h"

#include "nvk/OSAllocatedUnfairLock.h"

#include <syslog.h>

#include <mutex>

namespace nvk {

namespace {

OSAllocatedUnfairLock<std::shared_ptr<UnifiedLogBackend>>& backendBox() {
    // Never destroyed: sinks may write during static destruction.
    static auto* box = new OSAllocatedUnfairLock<std::shared_ptr<UnifiedLogBackend>>(
        std::shared_ptr<UnifiedLogBackend>(std::make_shared<SyslogBackend>()));
    return *box;
}

// Returned by value, so the caller's reference keeps the backend alive through its call even if
// setBackend swaps it meanwhile.
std::shared_ptr<UnifiedLogBackend> currentBackend() { return backendBox().value(); }

}  // namespace

std::string_view toString(OSLogType type) {
    switch (type) {
        case OSLogType::debug: return "debug";
        case OSLogType::info: return "info";
        case OSLogType::default_: return "default";
        case OSLogType::error: return "error";
        case OSLogType::fault: return "fault";
    }
    return "default";
}

int SyslogBackend::priority(OSLogType type) {
    switch (type) {
        case OSLogType::debug: return LOG_DEBUG;
        case OSLogType::info: return LOG_INFO;
        case OSLogType::default_: return LOG_NOTICE;
        case OSLogType::error: return LOG_ERR;
        case OSLogType::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

bool SyslogBackend::isEnabled(const std::string&, const std::string&, OSLogType type) const {
    // A mask of 0 asks setlogmask for the current mask without changing it.
    return (setlogmask(0) & LOG_MASK(priority(type))) != 0;
}

void SyslogBackend::write(const std::string& subsystem, const std::string& category, OSLogType type,
                          const std::string& text) {
    static std::once_flag opened;
    // Runs for the first write in the process, so that write's subsystem becomes the syslog
    // identity; later subsystems do not replace it.
    std::call_once(opened, [&] {
        // openlog keeps the pointer: the identity must live as long as the process.
        static const std::string* identity = new std::string(subsystem);
        openlog(identity->c_str(), LOG_PID, LOG_USER);
    });
    const std::string message = category + ": " + text;
    // The fixed format keeps percent signs in the message from being read as conversions.
    syslog(priority(type), "%s", message.c_str());
}

bool UnifiedLogger::isEnabled(OSLogType type) const { return currentBackend()->isEnabled(subsystem_, category_, type); }

void UnifiedLogger::log(OSLogType type, const std::string& text) const {
    currentBackend()->write(subsystem_, category_, type, text);
}

void UnifiedLogger::setBackend(std::shared_ptr<UnifiedLogBackend> backend) {
    // Null restores syslog, so currentBackend never yields null.
    if (!backend) backend = std::make_shared<SyslogBackend>();
    backendBox().exchange(std::move(backend));
}

}  // namespace nvk
