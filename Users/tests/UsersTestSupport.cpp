/*
 * Builds the fixtures the user-layer tests run on: process-wide state, log capture, sample users
 * and tokens, and an API client wired to a local fake server. The set-up runs once and is
 * triggered by building a client, so a test that uses only the client need not call it first. Log
 * reading keeps a cursor shared by the whole process. Asynchronous work is completed by a driver
 * that alternates between running the main executor and advancing its clock.
 */
#include "UsersTestSupport.h"

#include "APICoreTestSupport.h"
#include "AuthRecorders.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/CertificatePinning.h"
#include "nvk/DeviceCheckAPI.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/HTTPCookieStorage.h"
#include "nvk/RequestHeaders.h"
#include "nvk/RequestMaker.h"
#include "nvk/URLError.h"

#include <chrono>
#include <mutex>

namespace nvk::test_support {

namespace {

class SupportedAttestation final : public DeviceAttestationProvider {
public:
    bool isSupported() const override { return true; }
    Async<std::vector<std::uint8_t>> generateToken() override {
        const std::string text = "attestation";
        co_return std::vector<std::uint8_t>(text.begin(), text.end());
    }
};

}  // namespace

const std::shared_ptr<InMemoryKeychainBackend>& setUpUsersProcess() {
    // The static's initialiser runs once even when threads race here; later calls only return the
    // keychain.
    static const bool done = [] {
        (void)authKeychain();
        setDeviceAttestationProvider(std::make_shared<SupportedAttestation>());
        return true;
    }();
    (void)done;
    return authKeychain();
}

std::vector<JournalEvent> takeUserLog() {
    static std::mutex mutex;
    // Counts journal entries of every log, not just the matching ones: if 5 entries hold 2
    // matches, 2 are returned and the next call starts at index 5.
    static std::size_t seen = 0;
    std::lock_guard lock(mutex);
    const auto events = apiLogJournal()->events();
    std::vector<JournalEvent> taken;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].logName == "user" && (events[i].kind == "log" || events[i].kind == "assertion")) {
            taken.push_back(events[i]);
        }
    }
    seen = events.size();
    return taken;
}

Keychain userDataKeychain(std::shared_ptr<KeychainBackend> backend) {
    return appGroupKeychain("user_data_store", false, std::move(backend));
}

User fullUser(const std::string& id, const std::string& email) {
    return User(UserID(id), id, "Ada Lovelace", URL::parse("https://cdn.example.com/" + id + ".png"), email,
                "professional", "+15550100", Date(std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
}

Async<Token> FixedTokenProvider::token() {
    // Counted before the error is raised, so failed requests show in the total too.
    ++calls;
    if (error_) error_->raise();
    co_return Token("access-token", "id-token", Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
}

std::shared_ptr<AccountAgnosticAPI> fakeServiceAPI(const test::FakeAPIServer& server,
                                                   std::shared_ptr<TokenProviding> tokens) {
    setUpUsersProcess();
    auto configuration = makeDefaultURLSessionConfiguration(std::chrono::seconds(120));
    configuration.httpCookieStorage = std::make_shared<HTTPCookieStorage>();
    configuration.extraCertificateAuthorityFile = test::FakeAPIServer::authorityFile();
    // The pin is the key hash of the first certificate in the authority's file, not of the
    // server's own certificate.
    const auto pin = *publicKeyHash(SecCertificate::allFromPEMFile(test::FakeAPIServer::certificateFile("ca")).at(0));
    auto maker = std::make_shared<RequestMaker>(
        std::make_shared<GlobalURLSession>(configuration),
        std::make_shared<const CertificatePinning>(std::set<std::string>{pin}, BackendEnvironment::production));
    return AccountAgnosticAPI::make(std::move(maker), std::move(tokens), *URL::parse(server.url("/backend-api")));
}

// The arguments are pasted in unescaped, so a quote or backslash in one would break the JSON.
std::string userBody(const std::string& id, const std::string& name, const std::string& email) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","email":")" + email +
           R"(","email_domain_type":"social","picture":"https://cdn.example.com/p.png","created":1700000000})";
}

// Gives up silently after a timeout, so callers must check their condition afterwards.
void drive(const std::function<bool()>& done) {
    auto& main = MainExecutor::shared();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (!main.runUntil([&] { return done() || main.pendingTimerCount() > 0; }, Duration::seconds(45))) return;
        if (done()) return;
        // Jumps exactly to the next timer: one due in 3 seconds fires without a real wait.
        if (const auto next = main.timeUntilNextTimer()) main.advance(*next);
    }
}

}  // namespace nvk::test_support

#include "AuthTestSupport.h"

namespace nvk::test_support {

Token tokenFor(const std::string& id) {
    // An empty id still yields a parsable token, whose claims hold only a subject.
    const std::string claims = id.empty() ? std::string(R"({"sub":"x"})") : userClaims(id);
    return Token(unsignedJWT(claims), "id-token", Date(std::chrono::system_clock::now()) + std::chrono::hours(1));
}

}  // namespace nvk::test_support
