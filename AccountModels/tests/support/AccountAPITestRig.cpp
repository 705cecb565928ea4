/*
 * Builds API clients that talk to the rig's fake server over a pinned connection. Constructing a
 * rig first runs setUpProcess, which installs the keychain, clock and attestation provider that
 * all rigs of the process share. Each client then gets a request maker of its own, with a separate
 * session and cookie store, and a root URL taken from the rig's server.
 */
#include "AccountAPITestRig.h"

#include "nvk/APIError.h"
#include "nvk/CertificatePinning.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/Keychain.h"
#include "nvk/RequestMaker.h"
#include "nvk/TokenProviding.h"

#include <chrono>
#include <set>

namespace nvk::account_api_test {

namespace {

class FixedTokenProvider final : public TokenProviding {
public:
    // The date is one hour ahead of system_clock at each call, so it follows real time and not the
    // main executor's virtual clock.
    Async<Token> token() override {
        co_return Token(kAccessToken, "id", Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
    }
};

class AcceptedAttestationProvider final : public DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    Async<std::vector<std::uint8_t>> generateToken() override {
        const std::string text = "attestation";
        co_return std::vector<std::uint8_t>(text.begin(), text.end());
    }
};

std::shared_ptr<RequestMakerType> requestMaker() {
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    // Each client its own cookies, so no attestation cookie leaks between rigs.
    configuration.httpCookieStorage = std::make_shared<HTTPCookieStorage>();
    // The fake's own authority has to be added for its certificate chain to verify; the pin below
    // is the hash of that same authority's public key, so both checks rest on one certificate.
    configuration.extraCertificateAuthorityFile = test::FakeAPIServer::authorityFile();
    const auto pin =
        *publicKeyHash(SecCertificate::allFromPEMFile(test::FakeAPIServer::certificateFile("ca")).at(0));
    return std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production));
}

}  // namespace

void setUpProcess() {
    // A local static is initialised once even when threads race here. Later rigs therefore keep
    // the first rig's keychain backend instead of starting with a new one.
    static const bool done = [] {
        Keychain::setDefaultBackend(std::make_shared<InMemoryKeychainBackend>());
        MainExecutor::shared().useVirtualClock();
        setDeviceAttestationProvider(std::make_shared<AcceptedAttestationProvider>());
        return true;
    }();
    (void)done;
}

AccountAPIRig::AccountAPIRig() { setUpProcess(); }

URL AccountAPIRig::backendRoot() const { return *URL::parse(server.url("/backend-api")); }

std::shared_ptr<AccountAgnosticAPI> AccountAPIRig::accountAgnosticClient() const {
    return AccountAgnosticAPI::make(requestMaker(), std::make_shared<FixedTokenProvider>(), backendRoot());
}

std::shared_ptr<API> AccountAPIRig::workspaceClient(std::string workspaceID) const {
    return API::make(requestMaker(), API::Account{.accountID = std::move(workspaceID), .shouldIncludeAccountIDHeader = true, .residencyRegion = std::nullopt}, backendRoot(),
                     std::make_shared<FixedTokenProvider>());
}



}  // namespace nvk::account_api_test
