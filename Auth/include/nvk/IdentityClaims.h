#pragma once
// The maker's own claims in an access token: an authentication object and
// a profile object, each under a claim named by a URL of the API host
// ("https://<API host>/auth", "https://<API host>/profile", compared as
// whole texts). Readers never fail: a claim of the wrong type counts as
// missing.

#include "nvk/JWT.h"
#include "nvk/Redacted.h"
#include "nvk/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

namespace NorvIKJWTConstants {
const URL& authNamespace();
const URL& profileNamespace();
inline constexpr std::string_view userIDClaim = "user_id";
inline constexpr std::string_view ssoConnectionIDClaim = "sso_connection_id";
inline constexpr std::string_view isSignupClaim = "is_signup";
inline constexpr std::string_view emailClaim = "email";
inline constexpr std::string_view phoneNumberClaim = "phone_number";
inline constexpr std::string_view emailVerifiedClaim = "email_verified";
inline constexpr std::string_view phoneVerifiedClaim = "phone_verified";
inline constexpr std::string_view familyNameClaim = "family_name";
inline constexpr std::string_view givenNameClaim = "given_name";
}  // namespace NorvIKJWTConstants

// The authentication object, when the claim is an object.
const JSONValue::Object* authenticationObject(const JWT& jwt);
std::optional<std::string> userID(const JWT& jwt);
std::optional<std::string> ssoConnectionID(const JWT& jwt);
// "is_signup" of the authentication object; false unless a Boolean true.
bool isSignup(const JWT& jwt);
// The first non-empty "|"-separated piece of "sub".
std::optional<std::string> authenticatedConnection(const JWT& jwt);

struct Auth0ProfileClaim {
    struct ContactPoint {
        struct Email {
            std::string address;
            friend bool operator==(const Email&, const Email&) = default;
        };
        struct PhoneNumber {
            std::string number;
            friend bool operator==(const PhoneNumber&, const PhoneNumber&) = default;
        };
        struct EmailAndPhoneNumber {
            std::string email;
            std::string phone;
            friend bool operator==(const EmailAndPhoneNumber&, const EmailAndPhoneNumber&) = default;
        };
        std::variant<Email, PhoneNumber, EmailAndPhoneNumber> value;

        std::optional<std::string> email() const;
        std::optional<std::string> phoneNumber() const;
        friend bool operator==(const ContactPoint&, const ContactPoint&) = default;
    };

    Redacted<ContactPoint> contactPoint;
    bool emailVerified = false;
    bool phoneNumberVerified = false;
    std::optional<std::string> familyName;
    std::optional<std::string> givenName;

    // None without a profile object, or with neither e-mail nor phone.
    static std::optional<Auth0ProfileClaim> make(const JWT& jwt);
    friend bool operator==(const Auth0ProfileClaim&, const Auth0ProfileClaim&) = default;
};

}  // namespace nvk
