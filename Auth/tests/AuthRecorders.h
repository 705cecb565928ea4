#pragma once
// Shared by the sign-in tests: what the sign-in code sent to analytics and
// metrics, the process's keychain kept in memory, and a back-end and
// facade signed in against the fake identity service.

#include "FakeIdentityServer.h"
#include "RecordingStatscService.h"

#include "nvk/Auth.h"
#include "nvk/Auth0Auth.h"
#include "nvk/Keychain.h"

#include <google/protobuf/message.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nvk::test_support {

struct TrackedEvent {
    // The event key, or the structured message's type name.
    std::string name;
    EventProperties properties;
    std::shared_ptr<const google::protobuf::Message> message;
    SourceLocation location;
};

class AuthAnalyticsRecorder {
public:
    void add(TrackedEvent event);
    // Everything tracked since the last take.
    std::vector<TrackedEvent> take();
    std::vector<std::string> takeNames();

private:
    std::mutex mutex_;
    std::vector<TrackedEvent> events_;
};

// Configured once per process: analytics into the recorder, metrics into
// the recording service, the default keychain in memory.
AuthAnalyticsRecorder& authAnalytics();
RecordingStatscService& authMetrics();
const std::shared_ptr<InMemoryKeychainBackend>& authKeychain();

// The URL session that trusts the fake service's certificate authority.
std::shared_ptr<URLSession> trustingSession();

// A back-end over the fake service and an in-memory keychain, with the
// loopback user agent, and the facade over it.
struct SignInRig {
    explicit SignInRig(test::FakeIdentityServer& server, Auth0Auth::Options options = {});

    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    std::shared_ptr<Auth0Auth> backEnd;
    std::shared_ptr<Auth> auth;

    // Signs in through the facade.
    LoginResult signIn(LoginRequest request = {});
    // The stored credentials, read from the keychain item.
    std::optional<identity::Credentials> storedCredentials() const;
    // Drains the main executor until the facade shows the state.
    bool waitForState(const std::function<bool(const std::optional<AuthState>&)>& matches);
};

// Drains the main executor until a condition that other threads change
// holds (checked every millisecond; false after 30 s).
bool eventually(const std::function<bool()>& condition);

IdentityServiceConfiguration fakeConfiguration(const test::FakeIdentityServer& server);
// Access-token claims naming a user (and an e-mail in the profile).
std::string userClaims(const std::string& userID, const std::string& email = "a@b.test");

}  // namespace nvk::test_support
