/*
 * Builds User values from the endpoint's answer, from separate parts or from the keychain's coded
 * form, and computes the values derived from them. Both public constructors pass the raw domain
 * text through domainType, which turns absent text into an unknown value; decode does not, so
 * there an absent type stays absent. The derived methods read only the stored fields and answer
 * absent or a plain bool when a field is missing.
 */
#include "nvk/User.h"

#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/URLCoding.h"
#include "nvk/UserResponse.h"

#include <cctype>

namespace nvk {

namespace {

// Read in both directions, by text and by case. A new enum case needs a row here, or its text is
// not recognised and its raw value comes out empty.
constexpr std::array<std::pair<KnownEmailDomainType, std::string_view>, 4> kDomainTypes{{
    {KnownEmailDomainType::education, "education"},
    {KnownEmailDomainType::social, "social"},
    {KnownEmailDomainType::government, "government"},
    {KnownEmailDomainType::professional, "professional"},
}};

// Present text: the known case or the unknown value; absent: unknown("unknown").
User::EmailDomainType domainType(const std::optional<std::string>& raw) {
    if (!raw) return User::EmailDomainType::unknown("unknown");
    return User::EmailDomainType(*raw);
}

}  // namespace

std::optional<KnownEmailDomainType> RawValueTraits<KnownEmailDomainType>::fromRawValue(const std::string& raw) {
    for (const auto& [value, text] : kDomainTypes) {
        // The match is exact, letter case included: "social" is found, "Social" is not.
        if (text == raw) return value;
    }
    return std::nullopt;
}

std::string RawValueTraits<KnownEmailDomainType>::rawValue(KnownEmailDomainType value) {
    for (const auto& [known, text] : kDomainTypes) {
        if (known == value) return std::string(text);
    }
    return {};
}

// The response's one ID fills both id and auth0ID. A picture text that does not parse leaves
// pictureURL absent and does not fail the construction.
User::User(const UserResponse& response)
    : id(response.id),
      auth0ID(response.id),
      fullName(response.name),
      pictureURL(response.picture ? URL::parse(*response.picture) : std::nullopt),
      email(response.email),
      emailDomainType(domainType(response.emailDomainType)),
      phoneNumber(response.phoneNumber),
      created(response.created) {}

// Texts are kept as given, empty ones included: an empty email counts as present in
// emailOrPhoneNumber, while an empty fullName gives no name components.
User::User(UserID userID, std::optional<std::string> auth0IDValue, std::optional<std::string> name,
           std::optional<URL> picture, std::optional<std::string> emailValue,
           std::optional<std::string> emailDomainTypeText, std::optional<std::string> phone,
           std::optional<Date> createdDate)
    : id(std::move(userID)),
      auth0ID(std::move(auth0IDValue)),
      fullName(std::move(name)),
      pictureURL(std::move(picture)),
      email(std::move(emailValue)),
      emailDomainType(domainType(emailDomainTypeText)),
      phoneNumber(std::move(phone)),
      created(createdDate) {}

User User::placeholder(UserID id) {
    User user;
    // Replaces the empty ID set by the private default constructor, which must not reach a caller.
    user.id = std::move(id);
    user.emailDomainType = EmailDomainType::unknown("unknown");
    return user;
}

std::optional<PersonNameComponents> User::nameComponents() const {
    if (!fullName || fullName->empty()) return std::nullopt;
    return PersonNameInitialsFormatter::nameComponents(*fullName);
}

std::optional<std::string> User::initials() const {
    const auto components = nameComponents();
    if (!components) return std::nullopt;
    return PersonNameInitialsFormatter::initials(*components);
}

std::optional<std::string> User::emailOrPhoneNumber() const { return email ? email : phoneNumber; }

// False only for a recognised type other than professional: "social" gives false, while
// "professional", an unrecognised text and an absent type give true. A placeholder therefore
// counts as unclassified.
bool User::hasProfessionalOrUnclassifiedEmail() const {
    if (!emailDomainType) return true;
    const auto known = emailDomainType->knownValue();
    return !known || *known == KnownEmailDomainType::professional;
}

bool User::hasInternalEmailAddress() const {
    if (!email) return false;
    const std::string suffix = "@" + std::string(internalEmailDomain());
    // The size test must come first, since the subtraction is unsigned and would wrap for a short
    // address. With a suffix of 12 characters, an address of 15 is compared from index 3. The "@"
    // in the suffix keeps subdomains and longer domain names from matching.
    return email->size() >= suffix.size() && email->compare(email->size() - suffix.size(), suffix.size(), suffix) == 0;
}

User User::decode(Decoder& decoder) {
    const auto container = decoder.container();
    User user;
    // Throws when the ID is missing, so the empty starting ID is never returned.
    user.id = container.decode<UserID>("id");
    user.auth0ID = container.decodeIfPresent<std::string>("auth0ID");
    user.fullName = container.decodeIfPresent<std::string>("fullName");
    user.pictureURL = container.decodeIfPresent<URL>("pictureURL");
    user.email = container.decodeIfPresent<std::string>("email");
    // Absent stays absent here, and operator== tells that apart from the unknown("unknown") of the
    // constructors.
    user.emailDomainType = container.decodeIfPresent<EmailDomainType>("emailDomainType");
    user.phoneNumber = container.decodeIfPresent<std::string>("phoneNumber");
    user.created = container.decodeIfPresent<Date>("created");
    return user;
}

// The keys must stay the same as in decode. Renaming an optional one would make entries already in
// the keychain read as lacking that value; renaming "id" would make them fail to decode.
void User::encode(Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("id", id);
    container.encodeIfPresent("auth0ID", auth0ID);
    container.encodeIfPresent("fullName", fullName);
    container.encodeIfPresent("pictureURL", pictureURL);
    container.encodeIfPresent("email", email);
    container.encodeIfPresent("emailDomainType", emailDomainType);
    container.encodeIfPresent("phoneNumber", phoneNumber);
    container.encodeIfPresent("created", created);
}

std::string_view internalEmailDomain() { return NVK_INTERNAL_EMAIL_DOMAIN; }

const Log& userLog() {
    // Never destroyed, so code that runs during process exit can still log through it.
    static const Log* log = new Log("user");
    return *log;
}

}  // namespace nvk
