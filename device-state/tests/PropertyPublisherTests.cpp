#include "nvk/PropertyPublisher.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace property_publisher_tests {

// An adopter shaped like a request handler: one published state property
// whose subject is sent to only when an assignment changes it, and one
// unpublished-equality property sent on every assignment.
struct Handler {
    struct Payload {
        int n;
    };
    struct PropertyPublisher : nvk::AnyPropertyPublisher<Handler> {
        using AnyPropertyPublisher::AnyPropertyPublisher;
        nvk::PassthroughSubject<std::string> state;
        nvk::PassthroughSubject<Payload> payload;
    };

    std::string state = "idle";
    Payload payload{0};
    PropertyPublisher publisher{*this};

    PropertyPublisher& propertyPublisher() { return publisher; }
    nvk::AnyPublisher<std::string, nvk::Never> statePublisher() {
        return publisher.publisher(publisher.state, &Handler::state);
    }
};
static_assert(nvk::Publishable<Handler>);

TEST(PropertyPublisherTests, StartsWithTheValueReadAtTheCallThenSendsDeduplicated) {
    Handler handler;
    auto early = handler.statePublisher();
    handler.state = "loading";  // changed without a send
    auto late = handler.statePublisher();

    std::vector<std::string> fromEarly, fromLate;
    auto a = nvk::sink(early, [&](const std::string& s) { fromEarly.push_back(s); });
    auto b = nvk::sink(late, [&](const std::string& s) { fromLate.push_back(s); });
    handler.publisher.state.send("loading");
    handler.publisher.state.send("loading");
    handler.publisher.state.send("loaded");
    EXPECT_EQ(fromEarly, (std::vector<std::string>{"idle", "loading", "loaded"}));
    EXPECT_EQ(fromLate, (std::vector<std::string>{"loading", "loaded"}));

    // Values without equality pass every send.
    std::vector<int> payloads;
    auto c = nvk::sink(handler.publisher.publisher(handler.publisher.payload, &Handler::payload),
                       [&](const Handler::Payload& p) { payloads.push_back(p.n); });
    handler.publisher.payload.send({0});
    handler.publisher.payload.send({0});
    EXPECT_EQ(payloads, (std::vector<int>{0, 0, 0}));
}

}  // namespace property_publisher_tests
