/*
 * Turns log calls into JSON records for the Datadog log intake and hands them to a batching
 * transport. DatadogLogsFeature::enable decides whether there is a transport and attaches the
 * feature to the core; loggers look the feature up on each call, so one made before enable starts
 * sending afterwards. log() filters and collects the record's parts on the calling thread, while
 * merging attributes, the event mapper and serialising wait for encode. Global attributes are an
 * immutable JSON object swapped under a mutex, so a queued record keeps the set it was logged
 * with.
 */
#include "nvk/DatadogLogs.h"

#include "nvk/Bundle.h"
#include "nvk/Date.h"
#include "nvk/TelemetryTransport.h"
#include "nvk/URLRequest.h"
#include "nvk/UUID.h"

#include <sys/prctl.h>

#include <cstdio>
#include <ctime>
#include <random>

namespace nvk {

namespace {

constexpr const char* kClientVersion = "2.0.0-nvk";
constexpr const char* kSource = "ios";

std::string isoDate(std::chrono::system_clock::time_point date) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // Rounds down, as integer division truncates toward zero. For -1 ms the quotient 0 becomes -1
    // and the fraction 999, which prints as 1969-12-31T23:59:59.999Z; for -1000 ms nothing is
    // subtracted.
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0));
    const int fraction = static_cast<int>(((milliseconds % 1000) + 1000) % 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[80];  // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
    return text;
}

std::string currentThreadName() {
    // Linux thread names take at most 16 bytes with their terminator, so the last zero byte here
    // is never overwritten.
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

std::optional<std::string> bundleString(std::string_view key) {
    const auto* value = Bundle::main()->objectForInfoDictionaryKey(key);
    return value && value->string() ? std::optional<std::string>(*value->string()) : std::nullopt;
}

std::size_t batchBytes(DatadogBatchSize size) {
    switch (size) {
    case DatadogBatchSize::small: return 256u << 10;
    case DatadogBatchSize::medium: return 1u << 20;
    case DatadogBatchSize::large: return 4u << 20;
    }
    // Reached only by a value outside the enumerators, which counts as medium.
    return 1u << 20;
}

std::chrono::milliseconds uploadInterval(DatadogUploadFrequency frequency) {
    switch (frequency) {
    case DatadogUploadFrequency::frequent: return std::chrono::milliseconds(2000);
    case DatadogUploadFrequency::average: return std::chrono::milliseconds(5000);
    case DatadogUploadFrequency::rare: return std::chrono::milliseconds(10000);
    }
    return std::chrono::milliseconds(5000);
}

// One record, built on the logging thread and encoded on the uploader.
class LogRecordPayload final : public TelemetryPayload {
public:
    DatadogLogEvent event;  // without user information and global attributes yet
    std::shared_ptr<const DatadogUserInfo> userInfo;
    std::shared_ptr<const nlohmann::json> globalAttributes;
    nlohmann::json attributes;
    // Owned, because encode reads the mapper from it and may run after the core has let the
    // feature go.
    std::shared_ptr<const DatadogLogsFeature> feature;

    void encode(std::string& out) const override {
        DatadogLogEvent full = event;
        if (userInfo) full.userInfo = *userInfo;
        // Replaces the event's attributes whole, which loses nothing since log() leaves them
        // empty. The record's own attributes go on top: global {a:1, b:1} with own {b:2} gives
        // {a:1, b:2}.
        if (globalAttributes) full.attributes = *globalAttributes;
        if (attributes.is_object()) {
            for (auto it = attributes.begin(); it != attributes.end(); ++it) full.attributes[it.key()] = it.value();
        }
        // Runs after the merge, so the mapper sees user and global data too. A record it drops
        // appends nothing to out.
        if (const auto& mapper = feature->configuration().eventMapper) {
            auto mapped = mapper(std::move(full));
            if (!mapped) return;
            full = std::move(*mapped);
        }
        // Bytes that are not valid UTF-8 become replacement characters; the default handler would
        // throw and lose the record.
        out += full.toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
};

}  // namespace

std::string_view datadogStatus(DatadogLogLevel level) {
    switch (level) {
    case DatadogLogLevel::debug: return "debug";
    case DatadogLogLevel::info: return "info";
    case DatadogLogLevel::notice: return "notice";
    case DatadogLogLevel::warn: return "warn";
    case DatadogLogLevel::error: return "error";
    case DatadogLogLevel::critical: return "critical";
    }
    return "info";
}

// Builds a flat object whose dotted names are plain keys, not nesting. Later writes win, so extra
// user info "id" replaces usr.id, and an attribute named "status" replaces the level.
nlohmann::json DatadogLogEvent::toJSON() const {
    nlohmann::json record = nlohmann::json::object();
    record["date"] = isoDate(date);
    record["status"] = datadogStatus(status);
    record["message"] = message;
    record["service"] = serviceName;
    record["logger.name"] = loggerName;
    record["logger.version"] = loggerVersion;
    record["logger.thread_name"] = threadName;
    record["ddtags"] = tags;
    if (userInfo.id) record["usr.id"] = *userInfo.id;
    if (userInfo.name) record["usr.name"] = *userInfo.name;
    if (userInfo.email) record["usr.email"] = *userInfo.email;
    if (userInfo.extraInfo.is_object()) {
        for (auto it = userInfo.extraInfo.begin(); it != userInfo.extraInfo.end(); ++it) {
            record["usr." + it.key()] = it.value();
        }
    }
    if (error) {
        record["error.kind"] = error->kind;
        record["error.message"] = error->message;
    }
    // A null value iterates zero times, but it.key() needs an object, so a mapper must leave
    // attributes as an object or null.
    for (auto it = attributes.begin(); it != attributes.end(); ++it) record[it.key()] = it.value();
    return record;
}

DatadogLogsFeature::DatadogLogsFeature(DatadogLogsConfiguration configuration,
                                       std::shared_ptr<TelemetryTransport> transport)
    : configuration_(std::move(configuration)),
      transport_(std::move(transport)),
      globalAttributes_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

// The first call for a core wins: once a feature is attached, further calls return without
// applying their configuration.
void DatadogLogsFeature::enable(DatadogLogsConfiguration configuration, const std::shared_ptr<DatadogCore>& core) {
    if (!core || core->isInert() || core->logs()) return;
    const auto& settings = core->configuration();
    std::shared_ptr<TelemetryTransport> transport;
    // Without consent nothing is kept: pending consent is treated as refused,
    // since this client has no store of records waiting for an answer.
    if (!settings.clientToken.empty() && core->trackingConsent() == DatadogTrackingConsent::granted) {
        // A custom endpoint is used exactly as given, without the ddsource query. If the default
        // URL does not parse, the transport stays null and records are dropped.
        auto endpoint = configuration.customEndpoint;
        if (!endpoint) {
            endpoint = URL::parse("https://" + datadogIntakeHost(settings.site) + "/api/v2/logs?ddsource=" + kSource);
        }
        if (endpoint) {
            TelemetryTransportConfiguration delivery(*endpoint);
            delivery.name = "dd-" + core->name();
            delivery.headerFields = {{"DD-API-KEY", settings.clientToken},
                                     {"DD-EVP-ORIGIN", kSource},
                                     {"DD-EVP-ORIGIN-VERSION", kClientVersion}};
            // The header fields above are fixed for the transport; this one is made anew at each
            // call of the hook.
            delivery.prepareRequest = [](URLRequest& request) {
                request.setValue(UUID().uuidString(), "DD-REQUEST-ID");
            };
            delivery.maxBatchItems = 500;
            delivery.maxBatchBytes = batchBytes(settings.batchSize);
            delivery.uploadInterval = uploadInterval(settings.uploadFrequency);
            delivery.spoolDirectory = settings.storageDirectory;
            delivery.session = settings.session;
            transport = std::make_shared<TelemetryTransport>(std::move(delivery));
        }
    }
    // Attached even with a null transport, so global attributes still have a holder; log() then
    // stops at its transport check.
    core->setLogs(std::make_shared<DatadogLogsFeature>(std::move(configuration), std::move(transport)));
}

void DatadogLogsFeature::addAttribute(const std::string& key, nlohmann::json value,
                                      const std::shared_ptr<DatadogCore>& core) {
    if (!core) return;
    // Before enable there is no feature to hold the attribute, and it is discarded.
    if (auto logs = core->logs()) logs->addGlobalAttribute(key, std::move(value));
}

std::shared_ptr<const nlohmann::json> DatadogLogsFeature::globalAttributes() const {
    std::lock_guard lock(mutex_);
    return globalAttributes_;
}

void DatadogLogsFeature::addGlobalAttribute(const std::string& key, nlohmann::json value) {
    std::shared_ptr<const nlohmann::json> current = globalAttributes();
    // Copy outside the lock; retry when another writer won the race.
    while (true) {
        auto next = std::make_shared<nlohmann::json>(*current);
        (*next)[key] = value;
        std::lock_guard lock(mutex_);
        // Comparing pointers is enough: current keeps the old object alive, so its address cannot
        // be reused. If two writers start from {} and "a" is stored first, the writer of "b" sees
        // another pointer, copies {a} and stores both.
        if (globalAttributes_ == current) {
            globalAttributes_ = std::move(next);
            return;
        }
        current = globalAttributes_;
    }
}

DatadogLogsLogger::DatadogLogsLogger(Configuration configuration, std::shared_ptr<DatadogCore> core)
    : configuration_(std::move(configuration)), core_(std::move(core)) {
    if (!core_) return;
    const auto& settings = core_->configuration();
    // The logger's own service comes first, then the core's, then the bundle identifier. It is
    // settled here, so a later change of main bundle does not affect this logger.
    service_ = configuration_.service.value_or(
        settings.service.value_or(Bundle::main()->bundleIdentifier().value_or("")));
    tags_ = "env:" + settings.env;
    if (auto version = settings.version ? settings.version : bundleString("CFBundleShortVersionString")) {
        tags_ += ",version:" + *version;
    }
}

std::shared_ptr<DatadogLogsLogger> DatadogLogsLogger::create(Configuration configuration,
                                                             std::shared_ptr<DatadogCore> core) {
    return std::make_shared<DatadogLogsLogger>(std::move(configuration), std::move(core));
}

void DatadogLogsLogger::log(DatadogLogLevel level, std::string message, const ErrorPtr& error,
                            nlohmann::json attributes) {
    // Levels compare by enumerator value, so their declaration order must follow severity.
    if (!core_ || core_->isInert() || level < configuration_.remoteLogThreshold) return;
    auto feature = core_->logs();
    if (!feature || !feature->transport()) return;
    if (configuration_.remoteSampleRate < 100) {
        thread_local std::mt19937 engine{std::random_device{}()};
        // Draws from 0 up to 100: a rate of 25 keeps about one record in four, and 0 keeps none.
        // The engine is per thread, so no lock is needed.
        if (std::uniform_real_distribution<float>(0, 100)(engine) >= configuration_.remoteSampleRate) return;
    }
    auto payload = std::make_unique<LogRecordPayload>();
    auto& event = payload->event;
    event.date = std::chrono::system_clock::now();
    // A NaN offset passes this test too, but the conversion below refuses it and the local time
    // stays.
    if (const double offset = core_->serverOffset(); offset != 0) {
        // The offset comes from a server's clock: one the record's time
        // point cannot hold leaves the local time.
        const Date corrected = Date(event.date) + std::chrono::duration<double>(offset);
        if (auto point = timePointIfRepresentable<std::chrono::system_clock::duration>(corrected, DateRounding::nearest)) {
            event.date = *point;
        }
    }
    event.status = level;
    event.message = std::move(message);
    event.serviceName = service_;
    event.loggerName = configuration_.name.value_or("");
    event.loggerVersion = kClientVersion;
    // Must be read here, since encode runs on the uploader's thread.
    event.threadName = currentThreadName();
    event.tags = tags_;
    if (error) event.error = DatadogLogEvent::ErrorInfo{error->domain() + " - " + std::to_string(error->code()),
                                                        error->description()};
    payload->userInfo = core_->userInfo();
    payload->globalAttributes = feature->globalAttributes();
    // Anything but an object is ignored; the payload's value stays null and encode skips it.
    if (attributes.is_object()) payload->attributes = std::move(attributes);
    payload->feature = feature;
    feature->transport()->enqueue(std::move(payload));
}

}  // namespace nvk
