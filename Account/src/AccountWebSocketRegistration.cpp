#include "nvk/AccountWebSocketRegistration.h"

#include "nvk/AccountAgnosticAPI.h"
#include "nvk/AccountDataProvider.h"

namespace nvk {

const StatsigFeatureFlag& shadowWebSocketFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-shadow-websocket", true);
    return *flag;
}

const StatsigFeatureFlag& silentWebSocketConnectionFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-silent-web-socket-connection", true);
    return *flag;
}

MainActorRegistration<std::shared_ptr<WebSocketService>> webSocketServiceRegistration(const AccountContainer& container) {
    const AccountContainer* owner = &container;
    return mainActorRegistration<std::shared_ptr<WebSocketService>>(
        container.container(), "webSocketService", [owner]() -> std::shared_ptr<WebSocketService> {
            const auto layer = networkErrorsExperimentLayer().current();
            auto api = mainActorValue(apiRegistration(*owner));
            DefaultWebSocketService::Options options;
            options.webSocketShadowPingEnabled = shadowWebSocketFlag().isEnabled();
            options.waitsForConnectivity = layer ? layer->value<bool>("waits_for_connectivity", false) : false;
            options.webSocketPresenceEnabled = !webSocketPresenceDisabledFlag().isEnabled();
            options.backendRoot = api->backendRoot();
            return DefaultWebSocketService::make(std::move(api), std::move(options));
        });
}

}  // namespace nvk
