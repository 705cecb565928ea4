/*
 * Reads the app's own claims out of a decoded JWT. They sit in two nested objects, one for
 * authentication and one for the profile, whose claim names are URLs built from the mobile API
 * host. Small helpers look up a member and check its type, so that a missing object, a missing key
 * and a wrong type all end as an absent value instead of an error.
 */
#include "nvk/IdentityClaims.h"

#include "nvk/APIEndpointRoots.h"

#include <stdexcept>

namespace nvk {

namespace {

URL namespaceURL(std::string_view path) {
    auto url = URL::parse("https://" + mobileAPIHost() + std::string(path));
    if (!url) throw std::logic_error("Invalid claim namespace");
    return *url;
}

// The returned pointer belongs to the token's own data, so the JWT must outlive it. Null covers
// both a missing claim and one that is not an object.
const JSONValue::Object* objectClaim(const JWT& jwt, const URL& name) {
    const auto* value = jwt.claim(name.absoluteString());
    return value ? value->object() : nullptr;
}

const JSONValue* member(const JSONValue::Object* object, std::string_view key) {
    // Accepting null lets callers pass the result of objectClaim straight through without a check
    // of their own.
    if (!object) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

std::optional<std::string> textMember(const JSONValue::Object* object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

bool booleanMember(const JSONValue::Object* object, std::string_view key) {
    const auto* value = member(object, key);
    // Tests both the pointer and what it points to; with the pointer alone, a stored false would
    // count as true. Missing and non-boolean values are false.
    return value && value->boolean() && *value->boolean();
}

}  // namespace

namespace NorvIKJWTConstants {
const URL& authNamespace() {
    // Built on the first call and kept, so a host that changes later has no effect on the claim
    // name.
    static const auto* url = new URL(namespaceURL("/auth"));
    return *url;
}
const URL& profileNamespace() {
    static const auto* url = new URL(namespaceURL("/profile"));
    return *url;
}
}  // namespace NorvIKJWTConstants

const JSONValue::Object* authenticationObject(const JWT& jwt) {
    return objectClaim(jwt, NorvIKJWTConstants::authNamespace());
}

std::optional<std::string> userID(const JWT& jwt) {
    return textMember(authenticationObject(jwt), NorvIKJWTConstants::userIDClaim);
}

std::optional<std::string> ssoConnectionID(const JWT& jwt) {
    return textMember(authenticationObject(jwt), NorvIKJWTConstants::ssoConnectionIDClaim);
}

bool isSignup(const JWT& jwt) { return booleanMember(authenticationObject(jwt), NorvIKJWTConstants::isSignupClaim); }

// Takes the first non-empty part of the subject, split at '|'. "x|y" gives "x", "|x|y" skips the
// empty start and also gives "x", and a subject without a bar is returned whole. An empty subject,
// or one of bars only, gives nothing.
std::optional<std::string> authenticatedConnection(const JWT& jwt) {
    auto subject = jwt.subject();
    if (!subject) return std::nullopt;
    std::string_view rest = *subject;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        const auto piece = rest.substr(0, bar);
        if (!piece.empty()) return std::string(piece);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return std::nullopt;
}

// Covers the two alternatives that carry an email; a contact with only a phone number gives
// nothing.
std::optional<std::string> Auth0ProfileClaim::ContactPoint::email() const {
    if (const auto* e = std::get_if<Email>(&value)) return e->address;
    if (const auto* both = std::get_if<EmailAndPhoneNumber>(&value)) return both->email;
    return std::nullopt;
}

std::optional<std::string> Auth0ProfileClaim::ContactPoint::phoneNumber() const {
    if (const auto* p = std::get_if<PhoneNumber>(&value)) return p->number;
    if (const auto* both = std::get_if<EmailAndPhoneNumber>(&value)) return both->phone;
    return std::nullopt;
}

std::optional<Auth0ProfileClaim> Auth0ProfileClaim::make(const JWT& jwt) {
    const auto* profile = objectClaim(jwt, NorvIKJWTConstants::profileNamespace());
    if (!profile) return std::nullopt;
    auto email = textMember(profile, NorvIKJWTConstants::emailClaim);
    auto phone = textMember(profile, NorvIKJWTConstants::phoneNumberClaim);
    std::optional<ContactPoint> contact;
    // The combined case has to be tested first, since the email branch alone would drop the phone
    // number.
    if (email && phone) {
        contact = ContactPoint{ContactPoint::EmailAndPhoneNumber{*email, *phone}};
    } else if (email) {
        contact = ContactPoint{ContactPoint::Email{*email}};
    } else if (phone) {
        contact = ContactPoint{ContactPoint::PhoneNumber{*phone}};
    }
    // A profile without email or phone gives no claim at all, even when it has names.
    if (!contact) return std::nullopt;
    return Auth0ProfileClaim{Redacted<ContactPoint>(std::move(*contact)),
                             booleanMember(profile, NorvIKJWTConstants::emailVerifiedClaim),
                             booleanMember(profile, NorvIKJWTConstants::phoneVerifiedClaim),
                             textMember(profile, NorvIKJWTConstants::familyNameClaim),
                             textMember(profile, NorvIKJWTConstants::givenNameClaim)};
}

}  // namespace nvk
