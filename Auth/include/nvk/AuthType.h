#pragma once
// The sign-in back-end as the facade (Auth) sees it, and the values its
// operations take. Auth0Auth is the one back-end.

#include "nvk/AnyPublisher.h"
#include "nvk/Async.h"
#include "nvk/EventProperties.h"
#include "nvk/IdentityCredentials.h"
#include "nvk/LoginOptions.h"
#include "nvk/Never.h"
#include "nvk/Token.h"
#include "nvk/URL.h"
#include "nvk/UUID.h"

#include "access_flow_events.pb.h"

#include <functional>
#include <optional>
#include <string>

namespace nvk {

using AccessFlowEntry = protobuf_analytics_events::v1::AccessFlowEntry;
using AccessLogoutType = protobuf_analytics_events::v1::AccessLogoutType;
using AccessLogoutActionLocation = protobuf_analytics_events::v1::AccessLogoutActionLocation;
using AccessForcedLogoutReason = protobuf_analytics_events::v1::AccessForcedLogoutReason;
using AccessLogoutReasonV2 = protobuf_analytics_events::v1::AccessLogoutReasonV2;

// The fourteen inputs of a web sign-in, by name.
struct LoginRequest {
    AuthSource source = AuthSource::authScreen;
    LoginConnection connection = LoginConnection::make(LoginConnection::Kind::all);
    std::optional<std::string> loginHint{};
    // A new random one when absent.
    std::optional<UUID> authSessionLoggingUUID{};
    DeviceCheckCookie deviceCheckCookie = DeviceCheckCookie::cookie("");
    bool enableAutoRedirectOverride = false;
    bool enablePhoneLogin = false;
    bool enablePhoneSignup = false;
    bool enableNewPhoneUI = false;
    bool preferSocialToPasskey = false;
    // Asked only for accountCreation and all, on the calling thread.
    std::function<bool()> checkIfCondensedRedirectionsEnabledForSignup = [] { return false; };
    std::function<bool()> checkIfCondensedRedirectionsEnabledForLogin = [] { return false; };
    // False: a one-off token ("max_age" 0), nothing stored.
    bool shouldUpdateCurrentAuthSession = true;
    std::optional<AccessFlowEntry> accessFlowEntryEvent{};
};

struct LogoutRequest {
    AccessLogoutType type = protobuf_analytics_events::v1::ACCESS_LOGOUT_TYPE_USER_INITIATED;
    std::optional<AccessLogoutActionLocation> location{};
    std::optional<AccessForcedLogoutReason> reason{};
    std::optional<AccessLogoutReasonV2> reasonV2{};
    bool shouldTrackLogoutAction = true;
};

class AuthType {
public:
    using LogoutHandler = std::function<Async<void>()>;

    virtual ~AuthType() = default;

    // Delivered on the main executor; a subscriber first gets the current
    // value (none until a state was published).
    virtual AnyPublisher<std::optional<AuthState>, Never> authStatePublisher() const = 0;
    // Upper-case UUID text of the current sign-in logging identifier.
    virtual std::string authSessionLoggingID() const = 0;
    virtual std::optional<std::string> userID() const = 0;
    virtual Async<void> storeCredentials(identity::Credentials credentials) = 0;
    virtual Async<bool> hasSharedCredentials() = 0;
    virtual Async<Token> token() = 0;
    virtual Async<LoginResult> login(LoginRequest request) = 0;
    virtual Async<Token> updateCurrentSession(identity::Credentials credentials,
                                              std::optional<EventProperties> loginSuccessProperties) = 0;
    virtual void setOnLogoutPerform(LogoutHandler handler) = 0;
    // Never throws.
    virtual Async<void> logOut(LogoutRequest request) = 0;
    virtual Async<void> clearCredentials() = 0;
    virtual Async<Token> renewCredentials() = 0;
    virtual bool handleRedirectDeepLink(const URL& url) = 0;
};

}  // namespace nvk
