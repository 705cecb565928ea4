#pragma once
// Shared by the Sentry back-ends' tests: flag answers the tests choose,
// a private user-defaults folder and the process-wide client started
// against a loopback fake service.

#include "FakeTelemetryServer.h"
#include "nvk/FeatureFlagManager.h"
#include "nvk/FlagRegistrations.h"
#include "nvk/JSONValue.h"
#include "nvk/SentryCrashReporter.h"
#include "nvk/SentrySDK.h"
#include "nvk/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace nvk::test_support {

class FakeFlags final : public FeatureFlagService<StatsigFeatureFlag>,
                        public RemoteConfigService<StatsigRemoteConfig>,
                        public std::enable_shared_from_this<FakeFlags> {
public:
    class Config final : public RemoteConfig {
    public:
        explicit Config(JSONValue::Object values) : values_(std::move(values)) {}
        JSONValue::Object values() const override { return values_; }
        std::optional<JSONValue> parameter(std::string_view key) const override {
            auto it = values_.find(key);
            return it == values_.end() ? std::nullopt : std::optional<JSONValue>(it->second);
        }

    private:
        JSONValue::Object values_;
    };

    // Answers every later read through the shared container.
    static std::shared_ptr<FakeFlags> install() {
        auto flags = std::make_shared<FakeFlags>();
        statsigFeatureFlagManager().registerFactory(
            [flags] { return std::make_shared<FeatureFlagManager<StatsigFeatureFlag>>(flags); });
        remoteConfigManager().registerFactory(
            [flags] { return std::make_shared<RemoteConfigManager<StatsigRemoteConfig>>(flags); });
        return flags;
    }

    void setGate(const std::string& name, bool value) {
        std::lock_guard lock(mutex_);
        gates_[name] = value;
    }
    void setConfig(const std::string& name, JSONValue::Object values) {
        std::lock_guard lock(mutex_);
        configs_[name] = std::move(values);
    }

    std::string id() const override { return "fake"; }
    std::string name() const override { return "fake"; }
    std::string providerName() const override { return "Statsig"; }
    Async<void> loadFlags() override { co_return; }
    Async<void> forceReloadAllFlags() override { co_return; }
    Async<void> forceReload(std::vector<StatsigFeatureFlag>) override { co_return; }
    bool isEnabled(const StatsigFeatureFlag& flag) override {
        std::lock_guard lock(mutex_);
        auto it = gates_.find(flag.key);
        return it != gates_.end() && it->second;
    }
    void clearUser() override {}
    void updateUser(const std::optional<FeatureFlagUser>&) override {}
    std::shared_ptr<const RemoteConfig> config(const StatsigRemoteConfig& config) override {
        std::lock_guard lock(mutex_);
        auto it = configs_.find(config.name);
        return std::make_shared<Config>(it == configs_.end() ? JSONValue::Object{} : it->second);
    }

private:
    std::mutex mutex_;
    std::map<std::string, bool> gates_;
    std::map<std::string, JSONValue::Object> configs_;
};

// A fresh folder under the temporary directory, removed at the end.
struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// User defaults of this test process only (each test runs in a process of
// its own). The defaults are saved once more at exit, after the folder has
// gone, so the folder is removed again after that save.
inline void useTemporaryDefaults(const std::filesystem::path& folder) {
    static std::filesystem::path removedAtExit;
    if (removedAtExit.empty()) {
        removedAtExit = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removedAtExit, ignored);
        });
    }
    UserDefaults::setStorageDirectory(folder / "defaults");
}

// Points the crash reporter's client at the fake service with the test
// trust, in the given cache folder.
inline SentryCrashReporter::OptionsHook fakeServiceOptions(const test::FakeTelemetryServer& server,
                                                           const std::filesystem::path& cache) {
    return [dsn = "https://0123456789abcdef0123456789abcdef@" + server.host() + "/4242",
            cache](sentry::Options& options) {
        options.dsn = dsn;
        options.cacheDirectoryPath = cache.string();
        options.extraCertificateAuthorityFile = test::FakeTelemetryServer::authorityFile();
    };
}

// Declared after the fake: closes the process-wide client (and its
// connection) before the fake stops, which would otherwise wait for the
// connection's keep-alive to run out.
struct ClosesClientFirst {
    ~ClosesClientFirst() { sentry::SentrySDK::close(); }
};

// The payloads of one item type of the envelopes the fake received.
inline std::vector<nlohmann::json> receivedItems(const test::FakeTelemetryServer& server, const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const auto& request : server.requests()) {
        const auto envelope = sentry::Envelope::parse(request.body);
        if (!envelope) continue;
        for (const auto& item : envelope->items) {
            if (item.type == type) out.push_back(nlohmann::json::parse(item.payload));
        }
    }
    return out;
}

}  // namespace nvk::test_support
