/*
 * Keeps a process-wide table of named client instances and the changeable state of each one.
 * Initialising builds an instance, asks its date provider for a clock offset and then registers
 * it; lookups fall back to one shared inert instance. The table has its own mutex, and each
 * instance guards its user information, logs feature and offset with another. Readers get shared
 * pointers or plain values, so they hold no lock while using them.
 */
#include "nvk/DatadogCore.h"

#include "nvk/Bundle.h"
#include "nvk/DatadogLogs.h"

#include <map>

namespace nvk {

namespace {

// The transparent std::less<> lets instance() search with a string_view without building a
// std::string.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DatadogCore>, std::less<>> instances;
};

Registry& registry() {
    static auto* shared = new Registry;  // never destroyed: loggers may outlive static teardown
    return *shared;
}

const std::shared_ptr<DatadogCore>& inertInstance() {
    static const auto* inert = new std::shared_ptr<DatadogCore>(
        std::make_shared<DatadogCore>("", DatadogConfiguration{}, DatadogTrackingConsent::notGranted, true));
    return *inert;
}

// The listed characters could end the host or add user information, a path or a query once the
// value is placed in a URL. "localhost:8080" can pass, while "localhost/x" is refused before
// parsing.
bool isHostAndPort(const std::string& value) {
    if (value.empty() || value.find_first_of("/?#@ \t\r\n\\%") != std::string::npos) return false;
    const auto url = URL::parse("https://" + value + "/");
    return url && url->host() && !url->host()->empty();
}

}  // namespace

std::string datadogIntakeHost(DatadogSite site) {
    // A valid replacement applies whatever the site; a missing, non-string or malformed value
    // falls through to the switch.
    if (const auto* value = Bundle::main()->objectForInfoDictionaryKey(kDatadogIntakeHostKey)) {
        if (value->string() && isHostAndPort(*value->string())) return *value->string();
    }
    switch (site) {
    case DatadogSite::us1: return "http-intake.logs.datadoghq.com";
    case DatadogSite::us3: return "http-intake.logs.us3.datadoghq.com";
    case DatadogSite::us5: return "http-intake.logs.us5.datadoghq.com";
    case DatadogSite::eu1: return "http-intake.logs.datadoghq.eu";
    case DatadogSite::ap1: return "http-intake.logs.ap1.datadoghq.com";
    case DatadogSite::us1FED: return "http-intake.logs.ddog-gov.com";
    }
    return "http-intake.logs.datadoghq.com";
}

// User information starts as an empty object rather than null, and setUserInfo() also stores only
// non-null values, so userInfo() never returns null.
DatadogCore::DatadogCore(std::string name, DatadogConfiguration configuration, DatadogTrackingConsent consent,
                         bool inert)
    : name_(std::move(name)),
      configuration_(std::move(configuration)),
      consent_(consent),
      inert_(inert),
      userInfo_(std::make_shared<const DatadogUserInfo>()) {}

std::shared_ptr<DatadogCore> DatadogCore::initialize(DatadogConfiguration configuration,
                                                     DatadogTrackingConsent consent, std::string name) {
    if (configuration.clientToken.empty() || name.empty()) return nullptr;
    // Copied out first because configuration is moved into the instance on the next line.
    auto provider = configuration.serverDateProvider;
    auto core = std::make_shared<DatadogCore>(name, std::move(configuration), consent, false);
    if (provider) {
        // The callback holds a weak pointer, so a provider that keeps it does not keep the
        // instance alive, and a late update does nothing once the instance is gone. It may also
        // run at once: neither mutex is held here.
        std::weak_ptr<DatadogCore> weak = core;
        provider->synchronize([weak](double offset) {
            if (auto strong = weak.lock()) {
                std::lock_guard lock(strong->mutex_);
                strong->serverOffset_ = offset;
            }
        });
    }
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.instances[name] = core;
    return core;
}

std::shared_ptr<DatadogCore> DatadogCore::instance(std::string_view name) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.instances.find(name);
    return found == shared.instances.end() ? inertInstance() : found->second;
}

void DatadogCore::resetAll() {
    // Declared outside the locked block so that the instances it takes over are released after the
    // registry is unlocked.
    std::map<std::string, std::shared_ptr<DatadogCore>, std::less<>> old;
    auto& shared = registry();
    {
        std::lock_guard lock(shared.mutex);
        old.swap(shared.instances);
    }
}

void DatadogCore::setUserInfo(DatadogUserInfo userInfo, const std::shared_ptr<DatadogCore>& core) {
    if (!core || core->inert_) return;
    if (!userInfo.extraInfo.is_object()) userInfo.extraInfo = nlohmann::json::object();
    // Built before locking and then swapped in, so the lock covers only a pointer exchange.
    // Records holding the earlier object keep it unchanged.
    auto next = std::make_shared<const DatadogUserInfo>(std::move(userInfo));
    std::lock_guard lock(core->mutex_);
    core->userInfo_.swap(next);
}

std::shared_ptr<const DatadogUserInfo> DatadogCore::userInfo() const {
    std::lock_guard lock(mutex_);
    return userInfo_;
}

double DatadogCore::serverOffset() const {
    std::lock_guard lock(mutex_);
    return serverOffset_;
}

std::shared_ptr<DatadogLogsFeature> DatadogCore::logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

void DatadogCore::setLogs(std::shared_ptr<DatadogLogsFeature> logs) {
    std::lock_guard lock(mutex_);
    // The first feature stays; a later one is dropped.
    if (!logs_) logs_ = std::move(logs);
}

}  // namespace nvk
