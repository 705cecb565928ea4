/*
 * Registers an account container's web socket service, built by a factory from the account's API,
 * feature flags and an experiment layer. The flags and the layer are read when the factory runs,
 * not at registration.
 */
#include "nvk/AccountWebSocketRegistration.h"

#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AccountDataProvider.h"

#include "AccountContainerRegistrations.h"

namespace nvk {

const StatsigFeatureFlag& shadowWebSocketFlag() {
    // Created on first use and never destroyed, so the returned reference stays valid.
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-shadow-websocket", true);
    return *flag;
}

const StatsigFeatureFlag& silentWebSocketConnectionFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-silent-web-socket-connection", true);
    return *flag;
}

MainActorRegistration<std::shared_ptr<WebSocketService>> webSocketServiceRegistration(const AccountContainer& container) {
    // The container keeps the wrapper, so the factory reaches the container
    // weakly (AccountContainerRegistrations.h).
    const std::weak_ptr<ContainerManager> manager = container.container().managerPointer();
    return mainActorRegistration<std::shared_ptr<WebSocketService>>(
        container.container(), "webSocketService",
        [manager, accountID = account_container_registrations::accountIDOf(container)]()
            -> std::shared_ptr<WebSocketService> {
            const auto owner = manager.lock();
            // Once the container's manager is gone the result is null, which callers must expect.
            if (!owner) return nullptr;
            const auto layer = networkErrorsExperimentLayer().current();
            auto api = mainActorValue(account_container_registrations::apiRegistration(Container(owner), accountID));
            DefaultWebSocketService::Options options;
            options.webSocketShadowPingEnabled = shadowWebSocketFlag().isEnabled();
            // No layer gives false, the same as the default passed for the parameter.
            options.waitsForConnectivity = layer ? layer->value<bool>("waits_for_connectivity", false) : false;
            // The flag disables presence, hence the negation.
            options.webSocketPresenceEnabled = !webSocketPresenceDisabledFlag().isEnabled();
            // Must come before the next statement, which moves api away.
            options.backendRoot = api->backendRoot();
            return DefaultWebSocketService::make(std::move(api), std::move(options));
        });
}

}  // namespace nvk
