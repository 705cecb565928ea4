#pragma once
// The log-intake client for the Datadog service: named client instances
// (cores), each with its own configuration, user information and, once the
// logs feature is enabled in it, its own delivery queue
// (nvk/TelemetryTransport.h). Looking up a name that was never initialised
// gives an inert instance that drops everything.
//
// Wire format: the service's public log-intake API (v2). Records are JSON
// objects, sent as gzip JSON arrays with POST to
// https://<intake host>/api/v2/logs?ddsource=ios and the fields
// "DD-API-KEY" (the client token), "DD-EVP-ORIGIN", "DD-EVP-ORIGIN-VERSION"
// and a fresh "DD-REQUEST-ID". The client token is never logged.
//
// Every function may be called from any thread.

#include "nvk/URL.h"
#include "nvk/URLSessionConfiguration.h"

#include "nvk/JSON.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class DatadogLogsFeature;

enum class DatadogSite { us1, us3, us5, eu1, ap1, us1FED };
enum class DatadogBatchSize { small, medium, large };
enum class DatadogUploadFrequency { frequent, average, rare };
enum class DatadogBatchProcessingLevel { low, medium, high };
enum class DatadogTrackingConsent { granted, notGranted, pending };

// The information-dictionary key that replaces the intake host of every
// site (host or host:port; tests point it at a local fake).
inline constexpr std::string_view kDatadogIntakeHostKey = "NVKDatadogIntakeHost";

// The intake host of a site ("http-intake.logs.datadoghq.com" for us1), or
// the main bundle's replacement.
std::string datadogIntakeHost(DatadogSite site);

// Tells the client the offset of the service's clock from the device's.
class DatadogServerDateProvider {
public:
    virtual ~DatadogServerDateProvider() = default;
    // Calls update with the offset in seconds, now or later, any thread.
    virtual void synchronize(std::function<void(double offsetSeconds)> update) = 0;
};

struct DatadogConfiguration {
    // A public client token; empty means the instance sends nothing.
    std::string clientToken;
    std::string env;
    DatadogSite site = DatadogSite::us1;
    // None: the main bundle's identifier.
    std::optional<std::string> service;
    // Version tag of the records: the bundle's "CFBundleShortVersionString".
    std::optional<std::string> version;
    DatadogBatchSize batchSize = DatadogBatchSize::medium;
    DatadogUploadFrequency uploadFrequency = DatadogUploadFrequency::average;
    DatadogBatchProcessingLevel batchProcessingLevel = DatadogBatchProcessingLevel::medium;
    bool backgroundTasksEnabled = false;
    std::shared_ptr<DatadogServerDateProvider> serverDateProvider;
    // Where unsent batches wait across launches; none keeps them in memory.
    std::optional<std::filesystem::path> storageDirectory;
    URLSessionConfiguration session = URLSessionConfiguration::defaultConfiguration();
};

// The user of every later record of an instance. Extra information goes
// on records as "usr." + key.
struct DatadogUserInfo {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> email;
    nlohmann::json extraInfo = nlohmann::json::object();
};

class DatadogCore {
public:
    // Registers an instance under name (an earlier one of that name is
    // replaced). Fails (returns null) for an empty client token or name;
    // lookups of the name then give the inert instance.
    static std::shared_ptr<DatadogCore> initialize(DatadogConfiguration configuration,
                                                   DatadogTrackingConsent consent, std::string name);
    // The instance of that name, or the inert one.
    static std::shared_ptr<DatadogCore> instance(std::string_view name);
    // Forgets every instance (tests).
    static void resetAll();

    static void setUserInfo(DatadogUserInfo userInfo, const std::shared_ptr<DatadogCore>& core);

    bool isInert() const noexcept { return inert_; }
    const std::string& name() const noexcept { return name_; }
    const DatadogConfiguration& configuration() const noexcept { return configuration_; }
    DatadogTrackingConsent trackingConsent() const noexcept { return consent_; }

    std::shared_ptr<const DatadogUserInfo> userInfo() const;
    // Seconds the service's clock is ahead of the device's.
    double serverOffset() const;
    // The logs feature, once enabled.
    std::shared_ptr<DatadogLogsFeature> logs() const;
    void setLogs(std::shared_ptr<DatadogLogsFeature> logs);

    DatadogCore(std::string name, DatadogConfiguration configuration, DatadogTrackingConsent consent, bool inert);

private:
    const std::string name_;
    const DatadogConfiguration configuration_;
    const DatadogTrackingConsent consent_;
    const bool inert_;
    mutable std::mutex mutex_;
    std::shared_ptr<const DatadogUserInfo> userInfo_;
    std::shared_ptr<DatadogLogsFeature> logs_;
    double serverOffset_ = 0;
};

}  // namespace nvk
