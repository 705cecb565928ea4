#pragma once
// The signed-in person as the client knows them, built from the
// current-user endpoint's answer and cached in the keychain.
//
// Coded form (property lists in the keychain): one keyed container with
// "id", "auth0ID", "fullName", "pictureURL", "email", "emailDomainType",
// "phoneNumber", "created" in that order. "id" is required; the others are
// written only when present and read as absent when missing; a present key
// of the wrong type fails the decode. The e-mail domain type is its raw
// text, known or not.
//
// The derived values are computed on every read and never fail. The
// initials follow the one rule of FormattingHelpers.h.
//
// An immutable value: any thread.

#include "nvk/Codable.h"
#include "nvk/Date.h"
#include "nvk/FormattingHelpers.h"
#include "nvk/IdentifierTags.h"
#include "nvk/Log.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/Tagged.h"
#include "nvk/URL.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

struct UserResponse;

using UserID = Tagged<UserIDTag>;

// `User.KnownEmailDomainType`.
enum class KnownEmailDomainType { education, social, government, professional };

inline constexpr std::array<KnownEmailDomainType, 4> allKnownEmailDomainTypes{
    KnownEmailDomainType::education, KnownEmailDomainType::social, KnownEmailDomainType::government,
    KnownEmailDomainType::professional};

template <>
struct RawValueTraits<KnownEmailDomainType> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "KnownEmailDomainType";
    static std::optional<KnownEmailDomainType> fromRawValue(const std::string& raw);
    static std::string rawValue(KnownEmailDomainType value);
};

struct User {
    using KnownEmailDomainType = nvk::KnownEmailDomainType;
    using EmailDomainType = ResilientCodableEnum<KnownEmailDomainType>;

    // `User.StatscLowCardinalityUserInfoKeys`.
    struct StatscLowCardinalityUserInfoKeys {
        static constexpr std::string_view isLoggedIn = "ios.user.is_logged_in";
    };

    UserID id;
    std::optional<std::string> auth0ID{};
    std::optional<std::string> fullName{};
    std::optional<URL> pictureURL{};
    std::optional<std::string> email{};
    std::optional<EmailDomainType> emailDomainType{};
    std::optional<std::string> phoneNumber{};
    std::optional<Date> created{};

    // init(response:).
    explicit User(const UserResponse& response);
    // init(id:auth0ID:fullName:pictureURL:email:emailDomainType:phoneNumber:created:):
    // the domain type as raw text; absent text gives unknown("unknown").
    User(UserID id, std::optional<std::string> auth0ID, std::optional<std::string> fullName,
         std::optional<URL> pictureURL, std::optional<std::string> email,
         std::optional<std::string> emailDomainType, std::optional<std::string> phoneNumber,
         std::optional<Date> created);
    // The placeholder of a signed-in person whose profile is not known yet:
    // only the id, and the domain type unknown("unknown").
    static User placeholder(UserID id);

    std::optional<PersonNameComponents> nameComponents() const;
    std::optional<std::string> initials() const;
    std::optional<std::string> emailOrPhoneNumber() const;
    bool hasProfessionalOrUnclassifiedEmail() const;
    // email ends in "@" + internalEmailDomain(), letter case included.
    bool hasInternalEmailAddress() const;

    static User decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const User&, const User&) = default;

private:
    User() : id(std::string()) {}
};

// The maker's own e-mail domain (build configuration).
std::string_view internalEmailDomain();

// `Log.user`: the log "user", made on first use.
const Log& userLog();

}  // namespace nvk
