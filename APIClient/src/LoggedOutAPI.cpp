/*
 * Serves API calls that need no signed-in account: it swaps an ID token and refreshes or reads the
 * pre-auth device check cookie. The device check calls go through a short-lived DeviceCheckAPI
 * built over this object and its backend root. Two container registrations expose the client, and
 * both resolve to one singleton.
 */
#include "nvk/LoggedOutAPI.h"

#include "nvk/AccountAgnosticAPI.h"
#include "nvk/BaseAPIRequests.h"

namespace nvk {

std::shared_ptr<LoggedOutAPI> LoggedOutAPI::make(std::shared_ptr<RequestMakerType> requestMaker,
                                                 std::optional<URL> backendRoot) {
    return std::shared_ptr<LoggedOutAPI>(
        new LoggedOutAPI(std::move(requestMaker), backendRoot ? std::move(*backendRoot) : BaseAPI::backendAPIURL()));
}

std::shared_ptr<LoggedOutAPI> LoggedOutAPI::make() { return make(makeSharedRequestMaker()); }

Async<IDTokenExchangeResponse> LoggedOutAPI::exchangeIDToken(IDTokenExchangeRequest request, URL url) {
    // Held in the coroutine frame so the client outlives the suspended post. shared_from_this
    // needs the object to be owned by a shared_ptr already, which both make overloads ensure.
    auto self = std::static_pointer_cast<LoggedOutAPI>(shared_from_this());
    RequestOptions options{.retryPolicy = RetryPolicy::none};
    options.location = SourceLocation{"APIClient/LoggedOutAPI+IDTokenExchangeServiceAPI", 0, "exchangeIDToken(request:url:)"};
    co_return co_await self->post<IDTokenExchangeResponse>(request, std::move(url), std::move(options));
}

Async<PreauthDeviceCheckFlag> LoggedOutAPI::refreshPreAuthDeviceCheckAndReturnFlag() {
    auto self = std::static_pointer_cast<LoggedOutAPI>(shared_from_this());
    DeviceCheckAPI deviceCheck(*self, self->backendRoot_);
    co_return co_await deviceCheck.refreshPreAuthDeviceCheckAndReturnFlag();
}

std::optional<std::string> LoggedOutAPI::preauthDeviceCheckCookieValue() {
    return DeviceCheckAPI(*this, backendRoot_).preauthDeviceCheckCookieValue();
}

Factory<std::shared_ptr<LoggedOutAPI>> loggedOutAPIRegistration(const Container& container) {
    return Factory<std::shared_ptr<LoggedOutAPI>>(container, "loggedOutAPI", [] { return LoggedOutAPI::make(); })
        .singleton();
}

// Resolves through loggedOutAPIRegistration rather than calling make, so users of the narrower
// interface share the singleton and its state.
Factory<std::shared_ptr<PreauthCookieFetchingAPI>> preauthCookieFetchingAPIRegistration(const Container& container) {
    return Factory<std::shared_ptr<PreauthCookieFetchingAPI>>(
        container, "preauthCookieFetchingAPI",
        [container]() -> std::shared_ptr<PreauthCookieFetchingAPI> { return loggedOutAPIRegistration(container).resolve(); });
}

}  // namespace nvk
