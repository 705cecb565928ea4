#pragma once
// The small values that describe a sign-in: the identity connection, what
// to pre-fill, where it started, the device-attestation cookie's outcome
// and the name profile of a platform sign-in. Plain values; any thread.

#include "nvk/Codable.h"
#include "nvk/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

class LoginConnection {
public:
    enum class Kind { sso, apple, google, microsoft, auth0, accountCreation, all, unifiedAuth };

    static LoginConnection sso(std::string identifier) { return {Kind::sso, std::move(identifier)}; }
    static LoginConnection make(Kind kind) { return {kind, {}}; }
    // A connection name read back from a signed-in token ("auth0",
    // "google"/"google-oauth2", "windowslive"/"microsoft", "samlp"/"oidc" as
    // sso carrying the name, "apple" as all); exact, case-sensitive.
    static std::optional<LoginConnection> fromConnectionName(std::string_view name);

    Kind kind() const { return kind_; }
    // sso: the enterprise connection's identifier.
    const std::string& ssoIdentifier() const { return identifier_; }

    // "sso-<id>", "apple", "google", "microsoft", "auth0", "accountCreation",
    // "all", "unifiedAuth".
    std::string analyticsName() const;
    // The identifier, "apple", "google-oauth2", "windowslive", "password",
    // "Username-Password-Authentication"; none for all and unifiedAuth.
    std::optional<std::string> connectionName() const;

    friend bool operator==(const LoginConnection&, const LoginConnection&) = default;

private:
    LoginConnection(Kind kind, std::string identifier) : kind_(kind), identifier_(std::move(identifier)) {}
    Kind kind_;
    std::string identifier_;
};

// Coded as {"<case>": {"_0": "<text>"}}; decoding ignores keys that are no
// case name and needs exactly one that is.
struct LoginHint {
    enum class Kind { email, phoneNumber, unspecified };
    Kind kind;
    std::string value;

    static LoginHint decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const LoginHint&, const LoginHint&) = default;
};

enum class AuthSource { authScreen, retriggerSSO, mfa };
std::string_view rawValue(AuthSource source);
std::optional<AuthSource> authSourceFromRawValue(std::string_view raw);

// Encoded as {"<case>": {}}; no decoding.
enum class AuthUsernameKind { email, phoneNumber };
void encodeAuthUsernameKind(AuthUsernameKind kind, Encoder& encoder);

class DeviceCheckCookie {
public:
    static DeviceCheckCookie cookie(std::string text) { return DeviceCheckCookie(std::move(text)); }
    static DeviceCheckCookie failedToFetchCookie(ErrorPtr error) { return DeviceCheckCookie(std::move(error)); }

    bool isCookie() const { return std::holds_alternative<std::string>(value_); }
    // The cookie text; or "<domain>,<code>" and ": <description>" when the
    // failure has a non-empty description.
    std::string parameterValue() const;

private:
    explicit DeviceCheckCookie(std::string text) : value_(std::move(text)) {}
    explicit DeviceCheckCookie(ErrorPtr error) : value_(std::move(error)) {}
    std::variant<std::string, ErrorPtr> value_;
};

struct SignInWithAppleProfile {
    std::optional<std::string> givenName;
    std::optional<std::string> familyName;
    std::string email;

    static SignInWithAppleProfile decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const SignInWithAppleProfile&, const SignInWithAppleProfile&) = default;
};

template <>
struct CodingTraits<AuthUsernameKind> {
    static void encode(AuthUsernameKind kind, Encoder& encoder) { encodeAuthUsernameKind(kind, encoder); }
};

}  // namespace nvk
