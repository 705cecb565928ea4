#include "nvk/BlockingWait.h"
#include "nvk/Task.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace nvk {
namespace url_protocol_tests {

// Answers requests for "canned.example" from memory: "/ok" with a body in
// two pieces, "/fail" with an error, "/hang" never (until stopped).
class CannedProtocol final : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    static inline std::atomic<int> stops{0};

    static void waitForHangingLoads(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return hanging >= count; });
    }

    void startLoading() override {
        auto client = this->client();
        const std::string path = request().url.path();
        if (path == "/hang") {
            std::lock_guard lock(mutex);
            ++hanging;
            changed.notify_all();
            return;
        }
        if (!client) return;
        if (path == "/fail") {
            client->didFailWithError(*this, std::make_shared<URLError>(URLError::Code::resourceUnavailable));
            return;
        }
        client->didReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url, 201, HTTPURLResponse::HeaderFields{}),
                                   URLCacheStoragePolicy::allowed);
        client->didLoadData(*this, {'a', 'b'});
        client->didLoadData(*this, {'c'});
        client->didFinishLoading(*this);
    }
    void stopLoading() override { ++stops; }

private:
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int hanging = 0;
};

std::shared_ptr<URLSession> sessionWithCannedProtocol() {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    configuration.protocolClasses.push_back(std::make_shared<const URLProtocolClass>(URLProtocolClass{
        .name = "canned",
        .canInit = [](const URLRequest& request) { return request.url.host() == "canned.example"; },
        .canonicalRequest = [](const URLRequest& request) { return request; },
        .make = [](URLRequest request, std::weak_ptr<URLProtocolClient> client) -> std::shared_ptr<URLProtocol> {
            return std::make_shared<CannedProtocol>(std::move(request), std::move(client));
        },
    }));
    return URLSession::make(configuration);
}

int errorCodeOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

TEST(URLProtocolTests, aDataTaskThatAClassTakesIsLoadedByItAndOthersByTheNetwork) {
    auto session = sessionWithCannedProtocol();
    auto [data, response] = blockingWait(session->data(URLRequest(*URL::parse("https://canned.example/ok"))));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    ASSERT_NE(response->asHTTP(), nullptr);
    EXPECT_EQ(response->asHTTP()->statusCode(), 201);

    EXPECT_EQ(errorCodeOf([&] { blockingWait(session->data(URLRequest(*URL::parse("https://canned.example/fail")))); }),
              static_cast<int>(URLError::Code::resourceUnavailable));
    // Not taken: the network refuses it (nothing listens on port 1).
    EXPECT_EQ(errorCodeOf([&] { blockingWait(session->data(URLRequest(*URL::parse("http://127.0.0.1:1/ok")))); }),
              static_cast<int>(URLError::Code::cannotConnectToHost));
}

TEST(URLProtocolTests, cancellingAProtocolLoadStopsTheHandlerAndEndsTheTask) {
    auto session = sessionWithCannedProtocol();
    const int stopsBefore = CannedProtocol::stops.load();
    Task<int> load([session]() -> Async<int> {
        try {
            co_await session->data(URLRequest(*URL::parse("https://canned.example/hang")));
        } catch (const Error& error) {
            co_return error.code();
        }
        co_return 0;
    });
    CannedProtocol::waitForHangingLoads(1);
    load.cancel();
    EXPECT_EQ(blockingWait(load.value()), static_cast<int>(URLError::Code::cancelled));
    EXPECT_EQ(CannedProtocol::stops.load(), stopsBefore + 1);
}

}  // namespace url_protocol_tests
}  // namespace nvk
