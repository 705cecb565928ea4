// token() with valid credentials: the decoded set is kept in memory and
// the keychain is not read, so a call costs the actor hop and the state
// check. The baseline reads a mutex-guarded in-memory map in the same
// batch shape.

#include "nvk/Auth0Auth.h"
#include "nvk/BlockingWait.h"
#include "nvk/IdentityCrypto.h"
#include "nvk/Keychain.h"
#include "nvk/URLSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>
#include <span>

namespace nvk {
namespace {

// Calls per blockingWait, so the cost of starting and awaiting one task is spread over 1000
// operations in both benchmarks.
constexpr int kBatch = 1000;

// Every method holds the one mutex for its whole body, because up to eight benchmark threads share
// a single instance.
class MapStorage final : public identity::CredentialsStorage {
public:
    std::optional<std::string> getEntry(const std::string& key) override {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        // The string is copied while the lock is still held, so the baseline's time includes that
        // copy.
        return found->second;
    }
    bool setEntry(const std::string& data, const std::string& key) override {
        std::lock_guard lock(mutex_);
        entries_[key] = data;
        return true;
    }
    // Erasing an absent key changes nothing and still returns true.
    bool deleteEntry(const std::string& key) override {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

std::string segment(std::string_view text) {
    return identity::base64URL(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct Fixture {
    std::shared_ptr<MapStorage> storage = std::make_shared<MapStorage>();
    std::shared_ptr<Auth0Auth> backEnd;

    // The process-wide keychain and URL session are set before the back-end is made, so it starts
    // out with them in place.
    Fixture() {
        Keychain::setDefaultBackend(std::make_shared<InMemoryKeychainBackend>());
        Auth0Auth::useURLSession(URLSession::make(URLSessionConfiguration::defaultConfiguration()));
        backEnd = Auth0Auth::make({.overrideCredentialsStorage = storage,
                                   .configuration = IdentityServiceConfiguration{
                                       .clientID = "app_benchmark000000000000000",
                                       .domainURL = *URL::parse("https://identity.example"),
                                       .authorizeURL = *URL::parse("https://identity.example/authorize"),
                                       .issuer = "https://identity.example/",
                                       .currentRegion = {}}});
        const auto payload = R"({"sub":"auth0|bench","https://api.example/auth":{"user_id":"user-bench"}})";
        // No credentialsVerification is given, so storing accepts a token whose third part is
        // fixed text. The expiry 24 hours ahead is far beyond the 60 seconds a token must still
        // live, so the runs need no renewal.
        const identity::Credentials credentials{segment(R"({"alg":"RS256"})") + "." + segment(payload) + ".c2ln",
                                                "Bearer",
                                                "id-token",
                                                "refresh-token",
                                                Date(std::chrono::system_clock::now()) + std::chrono::hours(24),
                                                std::nullopt};
        // Storing must finish before token() is read; that first read publishes the state, leaving
        // this work outside the timed loops.
        blockingWait(backEnd->storeCredentials(credentials));
        (void)blockingWait(backEnd->token());
    }
};

Fixture& fixture() {
    // Initialised once even when eight threads arrive together, and never deleted, so no
    // destructor runs at exit.
    static auto* made = new Fixture();
    return *made;
}

// kBatch calls awaited one after another in one task.
void BM_Token(benchmark::State& state) {
    auto backEnd = fixture().backEnd;
    for (auto _ : state) {
        blockingWait(Task<void>([backEnd]() -> Async<void> {
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(co_await backEnd->token());
        }));
    }
    // Iterations count per thread: 100 of them give 100,000 items, and eight threads together
    // 800,000.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Wall-clock time is used because the awaited work may run on other threads, which the calling
// thread's CPU time would miss.
BENCHMARK(BM_Token)->Threads(1)->Threads(8)->UseRealTime()->Iterations(100);

// The same batches reading the stored text from a mutex-guarded map.
void BM_MapRead(benchmark::State& state) {
    auto storage = fixture().storage;
    for (auto _ : state) {
        blockingWait(Task<void>([storage]() -> Async<void> {
            // This is the default credentialsStoreKey, which the fixture leaves unchanged, so the
            // lookup finds the stored entry instead of timing a miss.
            for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(storage->getEntry("UserAccessTokenKey"));
            // Nothing is awaited here, so this statement is what makes the lambda a coroutine.
            co_return;
        }));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MapRead)->Threads(1)->Threads(8)->UseRealTime()->Iterations(100);

}  // namespace
}  // namespace nvk
