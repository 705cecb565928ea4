/*
 * Sets up the process-wide test doubles for authentication tests and a rig that signs in against a
 * fake identity server. The first use of an accessor or a rig builds one shared environment, which
 * installs the recording analytics, metrics and in-memory keychain as the defaults. Analytics
 * events then flow through the recording service into a locked recorder, from which tests drain
 * them. The rig joins a back-end, a loopback web provider and an Auth facade, and offers blocking
 * helpers that drive the main executor.
 */
#include "AuthRecorders.h"

#include "APICoreTestSupport.h"
#include "AuthTestSupport.h"
#include "LoopbackWebAuthAgent.h"

#include "nvk/Analytics.h"
#include "nvk/AnalyticsProtobuf.h"
#include "nvk/AppGroupSharedData.h"
#include "nvk/BlockingWait.h"
#include "nvk/CredentialsStorage.h"
#include "nvk/MainExecutor.h"
#include "nvk/URLSession.h"

#include <chrono>
#include <thread>

namespace nvk::test_support {

namespace {

// Serves both analytics interfaces, so plain and protobuf events land in one recorder in the order
// they arrive. The other calls are accepted and dropped.
class RecordingService final : public UnstructuredAnalyticsService, public ProtobufAnalyticsService {
public:
    explicit RecordingService(AuthAnalyticsRecorder& recorder) : recorder_(recorder) {}

    void setUp() override {}
    void setUserInfo(const std::optional<AnalyticsUserIdentity>&, const std::optional<EventProperties>&) override {}
    void setGlobalProperties(const EventProperties&) override {}
    void setDeviceID(const AppGroupDeviceID&) override {}

    // The analytics key becomes the recorded name, and absent properties are stored as an empty
    // set.
    void track(const AnalyticsEvent& event, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const std::optional<EventProperties>& properties,
               const SourceLocation& location) override {
        recorder_.add({event.analyticsKey(), properties.value_or(EventProperties{}), nullptr, location});
    }
    void trackDoubleValue(const AnalyticsEvent&, double, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}
    void trackStringValue(const AnalyticsEvent&, const std::string&, const std::optional<AnalyticsUserIdentity>&,
                          const std::optional<EventProperties>&, const std::optional<EventProperties>&,
                          const SourceLocation&) override {}

    void updateStatsigMetadata(const std::shared_ptr<const StatsigMetadata>&) override {}
    void updateStatsigUser(const std::shared_ptr<const StatsigUser>&) override {}
    void trackStatscMetric(const ProtobufEnumValue&, std::optional<double>, const std::optional<AnalyticsUserIdentity>&,
                           const std::optional<EventProperties>&, const SourceLocation&) override {}
    void track(const google::protobuf::Message& event, const std::optional<AnalyticsUserIdentity>&,
               const std::optional<EventProperties>&, const SourceLocation& location) override {
        // The event is only lent for the duration of the call. New() makes an empty message of the
        // same concrete type and CopyFrom fills it, so the recorder owns a full copy.
        std::shared_ptr<google::protobuf::Message> copy(event.New());
        copy->CopyFrom(event);
        recorder_.add({event.GetTypeName(), {}, std::move(copy), location});
    }

private:
    // Not owned: the recorder must outlive the service, which holds because the environment is
    // never destroyed.
    AuthAnalyticsRecorder& recorder_;
};

struct Environment {
    AuthAnalyticsRecorder analytics;
    std::shared_ptr<RecordingStatscService> metrics = std::make_shared<RecordingStatscService>("auth-tests");
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();

    // Runs inside the initialisation of the static in environment(), so nothing called from here
    // may call environment() again.
    Environment() {
        (void)apiLogJournal();
        // Replaced before the shared data is requested below, so that any default keychain access
        // made there already goes to memory.
        Keychain::setDefaultBackend(keychain);
        (void)AppGroupSharedData::shared();
        Analytics::configure({std::make_shared<RecordingService>(analytics)});
        Statsc::configure({metrics}, {});
        Auth0Auth::useURLSession(trustingSession());
    }
};

Environment& environment() {
    // Built once on first use, even with several threads, and deliberately never deleted, so
    // references to its members stay valid until the process ends.
    static auto* made = new Environment();
    return *made;
}

}  // namespace

void AuthAnalyticsRecorder::add(TrackedEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Returns and clears the events under one lock, so an event added at the same time is either in
// this batch or in the next, never lost or repeated.
std::vector<TrackedEvent> AuthAnalyticsRecorder::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

// This drains the recorder too: the properties and messages of these events are gone afterwards.
std::vector<std::string> AuthAnalyticsRecorder::takeNames() {
    std::vector<std::string> names;
    for (const auto& event : take()) names.push_back(event.name);
    return names;
}

AuthAnalyticsRecorder& authAnalytics() { return environment().analytics; }
RecordingStatscService& authMetrics() { return *environment().metrics; }
const std::shared_ptr<InMemoryKeychainBackend>& authKeychain() { return environment().keychain; }

// Adds the fake server's certificate authority to a default configuration, so its TLS certificate
// is accepted. One session is made on the first call and shared from then on.
std::shared_ptr<URLSession> trustingSession() {
    static const auto session = [] {
        auto configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.extraCertificateAuthorityFile = test::FakeIdentityServer::authorityFile();
        return URLSession::make(configuration);
    }();
    return session;
}

// Polls for up to 30 seconds, running the main executor before each check so that work queued
// there can make the condition true. After the deadline the condition is tested one last time, and
// false means that it still did not hold.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        MainExecutor::shared().runUntilIdle();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The parse results are dereferenced unchecked, so the server must already report a valid domain
// URL.
IdentityServiceConfiguration fakeConfiguration(const test::FakeIdentityServer& server) {
    return {
        .clientID = test::FakeIdentityServer::kClientID,
        .domainURL = *URL::parse(server.domainURL()),
        .authorizeURL = *URL::parse(server.domainURL() + test::FakeIdentityServer::kAuthorizePath),
        .issuer = server.issuer(),
        .currentRegion = [] { return std::optional<std::string>("US"); },
    };
}

// The user ID goes under the auth claim and the email under the profile claim. Both are pasted in
// without JSON escaping, so they must contain no quotes or backslashes.
std::string userClaims(const std::string& userID, const std::string& email) {
    return R"({")" + authClaim() + R"(":{"user_id":")" + userID + R"("},")" + profileClaim() + R"(":{"email":")" +
           email + R"("}})";
}

// The environment comes first so that the test defaults are in place before the back-end is made.
// The caller's configuration is always replaced, while its storage is kept if given. The web
// provider is set before the facade exists, so no sign-in through the rig can miss it.
SignInRig::SignInRig(test::FakeIdentityServer& server, Auth0Auth::Options options) {
    (void)environment();
    options.configuration = fakeConfiguration(server);
    if (!options.overrideCredentialsStorage) options.overrideCredentialsStorage = makeCredentialsStorage(keychain);
    backEnd = Auth0Auth::make(std::move(options));
    backEnd->useWebAuthProvider(test::loopbackWebAuthProvider());
    auth = Auth::make(backEnd);
}

// Blocks until the login ends, and a failed login throws here.
LoginResult SignInRig::signIn(LoginRequest request) {
    return blockingWait(auth->login(std::move(request)));
}

// Reads the keychain item directly instead of asking the back-end, so it shows what was really
// saved. It looks only in the rig's keychain, so credentials held elsewhere by a storage override
// are not found.
std::optional<identity::Credentials> SignInRig::storedCredentials() const {
    auto item = keychain->item({"com.norvik.chat.auth", "UserAccessTokenKey",
                                std::string(AppGroupSharedData::keychainAccessGroup)});
    if (!item) return std::nullopt;
    return identity::Credentials::fromJSON(item->data);
}

// Drives the main executor while waiting, for at most 30 seconds. The predicate must cope with
// nullopt, since the state may not be known yet.
bool SignInRig::waitForState(const std::function<bool(const std::optional<AuthState>&)>& matches) {
    return MainExecutor::shared().runUntil([&] { return matches(auth->authState()); }, Duration::seconds(30));
}

}  // namespace nvk::test_support
