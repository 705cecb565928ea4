/*
 * Keeps one process-wide client and forwards the static calls to it. initialize builds the client,
 * publishes its pointer and then starts it; the forwarding calls load that pointer without a lock
 * and fall back to an empty result, or a noClient error, when there is none. One mutex serializes
 * initialize, shutdownAndReset and releaseRetiredClients. After a reset the slot is empty again,
 * so initialize can be called for a new client.
 */
#include "nvk/StatsigClient.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace nvk {

namespace {

// Reads take the client without a lock: the pointer is published once and
// a client that was reset is kept (shut down) for the rest of the process,
// so a reader that loaded it never sees it freed.
struct GlobalClient {
    std::mutex mutex;
    std::atomic<StatsigClient*> current{nullptr};
    // Owns the published client and the retired ones; `current` is a bare pointer into this list.
    std::vector<std::shared_ptr<StatsigClient>> owned;
};

GlobalClient& global() {
    // Allocated once and not destroyed at exit, so threads that still run during static
    // destruction find a live object.
    static auto* instance = new GlobalClient();
    return *instance;
}

StatsigClient* current() { return global().current.load(std::memory_order_acquire); }

}  // namespace

void Statsig::initialize(std::string sdkKey, StatsigUser user, StatsigOptions options,
                         StatsigClient::Completion completion) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    if (g.current.load()) {
        // Unlocked before the completion runs, because the completion may call back into Statsig
        // and the mutex is not recursive.
        lock.unlock();
        if (completion) {
            completion(makeError(StatsigClientError{StatsigClientError::Code::superseded,
                                                    "Statsig has already been initialized"}));
        }
        return;
    }
    // The constructor runs with the mutex held, so a hook it calls, such as
    // options.customCacheKey, must not call initialize or shutdownAndReset.
    auto client = std::make_shared<StatsigClient>(std::move(sdkKey), std::move(user), std::move(options));
    // Ownership comes before publication, so a reader that sees the pointer sees an object that
    // has an owner.
    g.owned.push_back(client);
    g.current.store(client.get(), std::memory_order_release);
    lock.unlock();
    // Started outside the lock. A read that arrives between the store and this call reaches a
    // client without values and gets defaults.
    client->start(std::move(completion));
}

std::shared_ptr<StatsigClient> Statsig::client() {
    auto* raw = current();
    return raw ? raw->shared_from_this() : nullptr;
}

bool Statsig::checkGate(std::string_view name) {
    auto* c = current();
    // Without a client the gate is closed and no exposure is logged.
    return c && c->checkGate(name);
}

bool Statsig::checkGateWithExposureLoggingDisabled(std::string_view name) {
    auto* c = current();
    return c && c->checkGateWithExposureLoggingDisabled(name);
}

DynamicConfig Statsig::getConfig(std::string_view name) {
    auto* c = current();
    return c ? c->getConfig(name) : DynamicConfig(std::string(name), "", std::nullopt, nullptr, {});
}

DynamicConfig Statsig::getConfigWithExposureLoggingDisabled(std::string_view name) {
    auto* c = current();
    return c ? c->getConfigWithExposureLoggingDisabled(name)
             : DynamicConfig(std::string(name), "", std::nullopt, nullptr, {});
}

DynamicConfig Statsig::getExperiment(std::string_view name, bool keepDeviceValue) {
    auto* c = current();
    return c ? c->getExperiment(name, keepDeviceValue) : DynamicConfig(std::string(name), "", std::nullopt, nullptr, {});
}

DynamicConfig Statsig::getExperimentWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue) {
    auto* c = current();
    return c ? c->getExperimentWithExposureLoggingDisabled(name, keepDeviceValue)
             : DynamicConfig(std::string(name), "", std::nullopt, nullptr, {});
}

Layer Statsig::getLayer(std::string_view name, bool keepDeviceValue) {
    auto* c = current();
    return c ? c->getLayer(name, keepDeviceValue) : Layer(std::string(name), "", std::nullopt, nullptr, {}, {});
}

Layer Statsig::getLayerWithExposureLoggingDisabled(std::string_view name, bool keepDeviceValue) {
    auto* c = current();
    return c ? c->getLayerWithExposureLoggingDisabled(name, keepDeviceValue)
             : Layer(std::string(name), "", std::nullopt, nullptr, {}, {});
}

void Statsig::manuallyLogExperimentExposure(std::string_view name, bool keepDeviceValue) {
    if (auto* c = current()) c->manuallyLogExperimentExposure(name, keepDeviceValue);
}

void Statsig::manuallyLogLayerParameterExposure(const Layer& layer, std::string_view parameterName) {
    if (auto* c = current()) c->manuallyLogLayerParameterExposure(layer, parameterName);
}

void Statsig::logEvent(std::string_view name, std::optional<StatsigClient::EventValue> value,
                       std::optional<StatsigClient::Metadata> metadata, std::optional<StatsigUser> user) {
    if (auto* c = current()) c->logEvent(name, std::move(value), std::move(metadata), std::move(user));
}

void Statsig::updateUser(StatsigUser user, StatsigClient::Completion completion) {
    if (auto* c = current()) {
        c->updateUser(std::move(user), std::move(completion));
    } else if (completion) {
        // Runs at once on the calling thread, as there is no scheduler to hand it to.
        completion(makeError(StatsigClientError{StatsigClientError::Code::noClient, "Statsig has not been started"}));
    }
}

void Statsig::refreshCache(StatsigClient::Completion completion) {
    if (auto* c = current()) {
        c->refreshCache(std::move(completion));
    } else if (completion) {
        completion(makeError(StatsigClientError{StatsigClientError::Code::noClient, "Statsig has not been started"}));
    }
}

void Statsig::flush() {
    if (auto* c = current()) c->flush();
}

bool Statsig::flush(std::chrono::milliseconds timeout) {
    auto* c = current();
    // Without a client nothing can be waiting, which counts as flushed.
    return !c || c->flush(timeout);
}

std::optional<StatsigMetadata> Statsig::metadata() {
    auto* c = current();
    if (!c) return std::nullopt;
    return c->metadata();
}

void Statsig::shutdownAndReset() {
    auto& g = global();
    StatsigClient* client = nullptr;
    {
        std::lock_guard lock(g.mutex);
        // The exchange lets just one of several concurrent resets receive the pointer; `owned`
        // still keeps the object alive for the shutdown below.
        client = g.current.exchange(nullptr);
    }
    if (client) client->shutdown();
}

}  // namespace nvk

namespace nvk {

// Drops the references to clients that were reset. Pointers loaded by current() are not counted,
// so call it only when no thread can still be inside a forwarded call on a retired client.
void Statsig::releaseRetiredClients() {
    auto& g = global();
    // Declared outside the locked block: the last reference may go here, and the client's
    // destructor then runs its shutdown without the mutex held.
    std::vector<std::shared_ptr<StatsigClient>> retired;
    {
        std::lock_guard lock(g.mutex);
        auto* current = g.current.load();
        for (auto& client : g.owned) {
            if (client.get() != current) retired.push_back(std::move(client));
        }
        // The moved-from entries are null by now; what stays is the current client, if there is
        // one.
        std::erase(g.owned, nullptr);
    }
}

}  // namespace nvk
