/*
 * Checks how a container's web socket service is resolved from its registration: one instance for
 * each account, built over that account's API client, and still obtainable once the container
 * object is destroyed. Each test first registers a client for its containers, then resolves the
 * service and reads its options. The workspace IDs differ between the tests, so neither resolves
 * the other's registrations.
 */
#include "AccountTestSupport.h"
#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AccountDataProvider.h"
#include "nvk/AccountWebSocketRegistration.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

namespace nvk {
namespace account_web_socket_registration_tests {

TEST(AccountWebSocketRegistrationTests, OneServicePerAccountOverItsClientWithTheGatesDefaultsAndNothingStarted) {
    account_test_support::journal();
    AccountContainer first("w1", "u1");
    AccountContainer second("w2", "u1");
    const auto root = *URL::parse("https://api.example/backend-api");
    for (const auto* container : {&first, &second}) {
        // Each client carries its own container's account ID and is registered under that
        // container, before any service is resolved. The root is shared, so the later root check
        // shows that the client's root reached the service, not which client it was.
        const auto client = API::make(nullptr, {.accountID = container->accountIdentifier(), .residencyRegion = std::nullopt}, root);
        registerMainActor<std::shared_ptr<API>>(apiRegistration(*container), [client] { return client; });
    }
    const auto service = std::dynamic_pointer_cast<DefaultWebSocketService>(mainActorValue(webSocketServiceRegistration(first)));
    ASSERT_TRUE(service);
    // The registration is built anew here, so equality shows that the instance belongs to the
    // container and not to one registration object.
    EXPECT_EQ(mainActorValue(webSocketServiceRegistration(first)), service);
    EXPECT_NE(mainActorValue(webSocketServiceRegistration(second)), service);
    // Gates and the layer unset: no shadow ping, presence on, no waiting.
    EXPECT_FALSE(service->shadowPingService());
    EXPECT_TRUE(service->options().webSocketPresenceEnabled);
    EXPECT_FALSE(service->options().waitsForConnectivity);
    EXPECT_EQ(service->options().backendRoot->absoluteString(), root.absoluteString());
    std::vector<std::string> statuses;
    // The token is declared after the vector and so is destroyed first, which keeps the captured
    // reference valid for as long as the token lives.
    auto token = sink(service->status(), [&](const WebSocketConnectionStatus& status) { statuses.push_back(status.description()); });
    // Runs the pending main-executor work before the check. A service that had begun connecting by
    // itself would have added a status after "disconnected".
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(statuses, (std::vector<std::string>{"disconnected"}));
    EXPECT_EQ(shadowWebSocketFlag().key, "quorrel-ios-shadow-websocket");
    EXPECT_EQ(webSocketPresenceDisabledFlag().key, "quorrel-ios-web-socket-presence-disabled");
}

TEST(AccountWebSocketRegistrationTests, TheServiceIsMadeAfterItsContainerObjectIsGone) {
    account_test_support::journal();
    auto container = std::make_unique<AccountContainer>("w3", "u1");
    const auto root = *URL::parse("https://api.example/backend-api");
    const auto client = API::make(nullptr, {.accountID = "w3", .residencyRegion = std::nullopt}, root);
    registerMainActor<std::shared_ptr<API>>(apiRegistration(*container), [client] { return client; });
    // The registration holds the container's manager, not the object.
    const auto registration = webSocketServiceRegistration(*container);
    // The order is the point of the test: the container goes after the registration is built and
    // before it is resolved. Resolving first would leave the lifetime unchecked.
    container.reset();
    const auto service = std::dynamic_pointer_cast<DefaultWebSocketService>(mainActorValue(registration));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->options().backendRoot->absoluteString(), root.absoluteString());
}

}  // namespace account_web_socket_registration_tests
}  // namespace nvk
