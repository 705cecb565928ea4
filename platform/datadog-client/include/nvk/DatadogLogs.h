#pragma once
// The logs feature of the log-intake client: enabled once per instance
// with an optional event mapper and intake endpoint; global attributes on
// every later record; loggers that build records on the caller's thread
// and hand them to the instance's queue. Encoding, the event mapper and
// delivery run on the queue's uploader thread.
//
// A record on the wire (keys flat, as the intake reads dotted keys):
//   "date" (ISO 8601 UTC with milliseconds), "status", "message",
//   "service", "logger.name", "logger.version", "logger.thread_name",
//   "ddtags" ("env:<env>,version:<version>"), "usr.id", "usr.name",
//   "usr.email" and "usr." + each extra key when set, "error.kind",
//   "error.message" for an error, then the global attributes, then the
//   record's own attributes (a record's attribute wins over a global one).

#include "nvk/DatadogCore.h"
#include "nvk/Error.h"

#include "nvk/JSON.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class TelemetryTransport;

enum class DatadogLogLevel { debug, info, notice, warn, error, critical };

// "debug", "info", "notice", "warn", "error", "critical".
std::string_view datadogStatus(DatadogLogLevel level);

struct DatadogLogEvent {
    struct ErrorInfo {
        std::string kind;
        std::string message;
    };

    std::chrono::system_clock::time_point date;
    DatadogLogLevel status = DatadogLogLevel::info;
    std::string message;
    std::string serviceName;
    std::string loggerName;
    std::string loggerVersion;
    std::string threadName;
    std::string tags;
    std::optional<ErrorInfo> error;
    DatadogUserInfo userInfo;
    // Global attributes with the record's own merged over them.
    nlohmann::json attributes = nlohmann::json::object();

    nlohmann::json toJSON() const;
};

struct DatadogLogsConfiguration {
    // Returns the record to send, or none to drop it. Runs on the uploader.
    std::function<std::optional<DatadogLogEvent>(DatadogLogEvent)> eventMapper;
    // Replaces the site's intake URL.
    std::optional<URL> customEndpoint;
};

class DatadogLogsFeature {
public:
    // Enables logs in the instance (once: later calls keep the first). The
    // inert instance and an instance without a client token send nothing.
    static void enable(DatadogLogsConfiguration configuration, const std::shared_ptr<DatadogCore>& core);
    // Adds or replaces a global attribute of the instance's logs.
    static void addAttribute(const std::string& key, nlohmann::json value, const std::shared_ptr<DatadogCore>& core);

    DatadogLogsFeature(DatadogLogsConfiguration configuration, std::shared_ptr<TelemetryTransport> transport);

    const DatadogLogsConfiguration& configuration() const noexcept { return configuration_; }
    // Null when the instance sends nothing.
    const std::shared_ptr<TelemetryTransport>& transport() const noexcept { return transport_; }
    std::shared_ptr<const nlohmann::json> globalAttributes() const;
    void addGlobalAttribute(const std::string& key, nlohmann::json value);

private:
    const DatadogLogsConfiguration configuration_;
    const std::shared_ptr<TelemetryTransport> transport_;
    mutable std::mutex mutex_;
    // Copied on write, so a record takes the current set by reference.
    std::shared_ptr<const nlohmann::json> globalAttributes_;
};

// A logger of the logs feature.
class DatadogLogsLogger {
public:
    struct Configuration {
        std::optional<std::string> service;
        std::optional<std::string> name;
        bool networkInfoEnabled = false;
        bool bundleWithTraceEnabled = true;
        bool bundleWithRumEnabled = true;
        // Percent of records kept (0 to 100).
        float remoteSampleRate = 100;
        // Records below this level are not sent.
        DatadogLogLevel remoteLogThreshold = DatadogLogLevel::debug;
        // Console output is not offered: this client never prints records.
    };

    static std::shared_ptr<DatadogLogsLogger> create(Configuration configuration, std::shared_ptr<DatadogCore> core);

    // attributes: a JSON object (anything else counts as none). Never
    // blocks; a full queue drops the record.
    void log(DatadogLogLevel level, std::string message, const ErrorPtr& error, nlohmann::json attributes);

    const Configuration& configuration() const noexcept { return configuration_; }
    const std::shared_ptr<DatadogCore>& core() const noexcept { return core_; }

    DatadogLogsLogger(Configuration configuration, std::shared_ptr<DatadogCore> core);

private:
    const Configuration configuration_;
    const std::shared_ptr<DatadogCore> core_;
    std::string service_;
    std::string tags_;
};

}  // namespace nvk
