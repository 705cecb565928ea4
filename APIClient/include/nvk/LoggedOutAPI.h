#pragma once
// The client for requests made without a signed-in user: no
// "Authorization", no credential renewal, no attestation cookie demanded
// and no repeat after an attestation answer (BaseAPI's hooks, unchanged).
// It performs sign-in's ID-token exchange and the pre-auth attestation;
// other subsystems (the metrics flush) send their own unauthenticated
// requests with it.

#include "nvk/BaseAPI.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/Factory.h"
#include "nvk/IDTokenExchange.h"

#include <memory>
#include <optional>

namespace nvk {

class LoggedOutAPI final : public BaseAPI, public IDTokenExchangeServiceAPI, public PreauthCookieFetchingAPI {
public:
    // backendRoot: where the pre-auth refresh goes (BaseAPI::backendAPIURL()
    // when absent).
    static std::shared_ptr<LoggedOutAPI> make(std::shared_ptr<RequestMakerType> requestMaker,
                                              std::optional<URL> backendRoot = std::nullopt);
    // Over the shared session with the process-wide pinning.
    static std::shared_ptr<LoggedOutAPI> make();

    // A JSON POST of the request to url (60 s, retry policy none); the
    // answer decoded, or the decoding error logged ("Cannot decode object
    // of type IDTokenExchangeResponse.") and thrown.
    Async<IDTokenExchangeResponse> exchangeIDToken(IDTokenExchangeRequest request, URL url) override;

    Async<PreauthDeviceCheckFlag> refreshPreAuthDeviceCheckAndReturnFlag() override;
    std::optional<std::string> preauthDeviceCheckCookieValue() override;

private:
    LoggedOutAPI(std::shared_ptr<RequestMakerType> requestMaker, URL backendRoot)
        : BaseAPI(std::move(requestMaker)), backendRoot_(std::move(backendRoot)) {}
    const URL backendRoot_;
};

// "loggedOutAPI": one for the process, over the container's shared session.
Factory<std::shared_ptr<LoggedOutAPI>> loggedOutAPIRegistration(const Container& container = Container::shared());
// "preauthCookieFetchingAPI": the same container's "loggedOutAPI", asked
// anew at each resolution.
Factory<std::shared_ptr<PreauthCookieFetchingAPI>> preauthCookieFetchingAPIRegistration(
    const Container& container = Container::shared());

// Values that hand out the signed-out clients; unless an adopter says
// otherwise, the shared container's registrations answer.
class LoggedOutAPIProviding {
public:
    virtual ~LoggedOutAPIProviding() = default;
    virtual std::shared_ptr<LoggedOutAPI> loggedOutAPI() const { return loggedOutAPIRegistration().resolve(); }
};

class PreauthCookieFetchingAPIProviding {
public:
    virtual ~PreauthCookieFetchingAPIProviding() = default;
    virtual std::shared_ptr<PreauthCookieFetchingAPI> preauthCookieFetchingAPI() const {
        return preauthCookieFetchingAPIRegistration().resolve();
    }
};

}  // namespace nvk
