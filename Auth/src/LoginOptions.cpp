/*
 * Converts login choices to and from the strings used in encoded data, analytics and authorize
 * requests. A connection has two spellings, one for events and one for the identity service, and
 * the two must not be mixed. A value with a payload is encoded as a key naming the case, with the
 * payload under "_0" inside it. Lookups by string answer nullopt when nothing matches, while a
 * malformed hint throws.
 */
#include "nvk/LoginOptions.h"

#include "nvk/CodingError.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"

#include <array>

namespace nvk {

namespace {

// The position of a name doubles as the numeric Kind: decode casts the index to Kind and encode
// indexes with the kind. Reordering the names or the enum alone would silently swap cases.
constexpr std::array<std::string_view, 3> kLoginHintCases{"email", "phoneNumber", "unspecified"};

}  // namespace

// Matching is exact and case-sensitive. Several spellings fold into one kind, so the input
// spelling is lost: "google" comes back from connectionName() as "google-oauth2".
std::optional<LoginConnection> LoginConnection::fromConnectionName(std::string_view name) {
    if (name == "auth0") return make(Kind::auth0);
    if (name == "google" || name == "google-oauth2") return make(Kind::google);
    if (name == "windowslive" || name == "microsoft") return make(Kind::microsoft);
    // The protocol name itself is kept as the identifier, since the kind alone can't tell the two
    // apart.
    if (name == "samlp" || name == "oidc") return sso(std::string(name));
    if (name == "apple") return make(Kind::all);
    return std::nullopt;
}

std::string LoginConnection::analyticsName() const {
    switch (kind_) {
    case Kind::sso:
        return "sso-" + identifier_;
    case Kind::apple:
        return "apple";
    case Kind::google:
        return "google";
    case Kind::microsoft:
        return "microsoft";
    case Kind::auth0:
        return "auth0";
    case Kind::accountCreation:
        return "accountCreation";
    case Kind::all:
        return "all";
    case Kind::unifiedAuth:
        return "unifiedAuth";
    }
    return {};
}

// Gives nullopt for the kinds that do not stand for one connection, so a caller has to handle
// having no name to send.
std::optional<std::string> LoginConnection::connectionName() const {
    switch (kind_) {
    case Kind::sso:
        return identifier_;
    case Kind::apple:
        return "apple";
    case Kind::google:
        return "google-oauth2";
    case Kind::microsoft:
        return "windowslive";
    case Kind::auth0:
        return "password";
    case Kind::accountCreation:
        return "Username-Password-Authentication";
    case Kind::all:
    case Kind::unifiedAuth:
        return std::nullopt;
    }
    return std::nullopt;
}

LoginHint LoginHint::decode(Decoder& decoder) {
    auto container = decoder.container();
    std::optional<std::size_t> found;
    std::size_t count = 0;
    for (std::size_t i = 0; i < kLoginHintCases.size(); ++i) {
        if (container.contains(kLoginHintCases[i])) {
            found = i;
            ++count;
        }
    }
    // Unknown keys are not counted: "email" beside an unknown key decodes, while "email" beside
    // "phoneNumber" gives a count of 2 and throws, as does an object with none of the names.
    if (count != 1) {
        throw DecodingError::typeMismatch("LoginHint", {container.codingPath(), "Invalid number of keys found, expected one.", nullptr});
    }
    auto nested = container.nestedContainer(kLoginHintCases[*found]);
    return LoginHint{static_cast<Kind>(*found), nested.decode<std::string>("_0")};
}

void LoginHint::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.nestedContainer(kLoginHintCases[static_cast<std::size_t>(kind)]).encode("_0", value);
}

std::string_view rawValue(AuthSource source) {
    switch (source) {
    case AuthSource::authScreen:
        return "authScreen";
    case AuthSource::retriggerSSO:
        return "retriggerSSO";
    case AuthSource::mfa:
        return "mfa";
    }
    return {};
}

// Searches through rawValue(), so the spellings live in one place. A new source must also be added
// to this list or it will not be found.
std::optional<AuthSource> authSourceFromRawValue(std::string_view raw) {
    for (auto source : {AuthSource::authScreen, AuthSource::retriggerSSO, AuthSource::mfa}) {
        if (rawValue(source) == raw) return source;
    }
    return std::nullopt;
}

// The kind has no payload, so opening the nested container is the whole write: the key carries the
// meaning and nothing is put inside it.
void encodeAuthUsernameKind(AuthUsernameKind kind, Encoder& encoder) {
    auto container = encoder.container();
    (void)container.nestedContainer(kind == AuthUsernameKind::email ? "email" : "phoneNumber");
}

// Gives the cookie text as it is, or an error as "domain,code" plus an optional description.
// Domain "D", code 3 and description "busy" give "D,3: busy"; the generated "D error 3" gives just
// "D,3". A null error gives an empty string.
std::string DeviceCheckCookie::parameterValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    const auto& error = std::get<ErrorPtr>(value_);
    if (!error) return {};
    auto value = error->domain() + "," + std::to_string(error->code());
    // An error made without a description carries the generated
    // "<domain> error <code>": that is no description of its own.
    const auto& description = error->description();
    if (!description.empty() && description != error->domain() + " error " + std::to_string(error->code())) {
        value += ": " + description;
    }
    return value;
}

SignInWithAppleProfile SignInWithAppleProfile::decode(Decoder& decoder) {
    auto container = decoder.container();
    return SignInWithAppleProfile{container.decodeIfPresent<std::string>("givenName"),
                                  container.decodeIfPresent<std::string>("familyName"),
                                  container.decode<std::string>("email")};
}

void SignInWithAppleProfile::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encodeIfPresent("givenName", givenName);
    container.encodeIfPresent("familyName", familyName);
    container.encode("email", email);
}

}  // namespace nvk
