/*
 * Checks the user value by itself: how it is built from the endpoint's answer, what its coded form
 * holds and what it derives from its fields. The two ways of making a user differ in strictness,
 * and the tables show where: the endpoint path drops a bad picture, while decoding refuses it. The
 * last test pins the texts of the upsell plans and the key of the login entry.
 */
#include "UsersTestSupport.h"
#include "nvk/APICoding.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/UpsellPlan.h"
#include "nvk/User.h"
#include "nvk/UserEndpoint.h"
#include "nvk/UserResponse.h"

#include <gtest/gtest.h>

#include "nvk/JSON.h"

using namespace nvk;

namespace user_tests {

// Only the domain and the picture vary between the cases, so any difference in the resulting user
// comes from these two.
UserResponse response(std::optional<std::string> domain, std::optional<std::string> picture = std::nullopt) {
    return UserResponse{"u1", "a@example.com", std::move(domain), "+1555", "Ada Lovelace", std::move(picture), std::nullopt};
}

// The keys of a user's property list as the keychain keeps it, sorted (a
// dictionary does not keep the order of writing).
std::vector<std::string> keysOf(const User& user) {
    // The top level of an encoded user is a dictionary, which the dereference below relies on.
    // Absent fields write no key, so the result lists just the fields that are set.
    const auto data = PropertyListEncoder().encode(user);
    const auto list = PropertyList::parse(data);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *list.dictionary()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(UserTests, BuiltFromTheEndpointAnswer) {
    struct Case {
        std::optional<std::string> domain;
        std::optional<std::string> picture;
        std::optional<User::EmailDomainType> expectedDomain;
        bool hasPicture;
        bool professionalOrUnclassified;
    };
    using D = User::EmailDomainType;
    // Domain names match by exact case: "education" is known, while "Education" becomes unknown
    // and keeps its text. An absent domain becomes unknown with the text "unknown". An empty or
    // malformed picture leaves the URL empty and the rest of the user intact.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, D::unknown("unknown"), false, true},
        {"education", "https://cdn.example.com/a.png", D(KnownEmailDomainType::education), true, false},
        {"Education", "", D::unknown("Education"), false, true},
        {"social", "not a url", D(KnownEmailDomainType::social), false, false},
        {"government", std::nullopt, D(KnownEmailDomainType::government), false, false},
        {"professional", std::nullopt, D(KnownEmailDomainType::professional), false, true},
        {"corporate", std::nullopt, D::unknown("corporate"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain.value_or("(absent)"));
        const User user(response(c.domain, c.picture));
        EXPECT_EQ(user.id.rawValue(), "u1");
        EXPECT_EQ(user.auth0ID, "u1");
        EXPECT_EQ(user.fullName, "Ada Lovelace");
        EXPECT_EQ(user.emailDomainType, c.expectedDomain);
        EXPECT_EQ(user.pictureURL.has_value(), c.hasPicture);
        // True for "professional" and for the unknown domains in the table, so a domain this code
        // does not know counts as unclassified. The known education, social and government domains
        // give false.
        EXPECT_EQ(user.hasProfessionalOrUnclassifiedEmail(), c.professionalOrUnclassified);
    }
    // Known never equals unknown with the same text.
    EXPECT_NE(User(response("social")), User(response("Social")));
}

TEST(UserTests, CodedFormRoundTripsAndRefusesWrongTypes) {
    const auto full = test_support::fullUser("u1");
    const auto data = PropertyListEncoder().encode(full);
    EXPECT_EQ(PropertyListDecoder().decode<User>(data), full);
    // The full user has every field set, so these eight keys are the whole stored form. Renaming
    // one would leave users already in a keychain under the old key.
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{"auth0ID", "created", "email", "emailDomainType", "fullName",
                                                      "id", "phoneNumber", "pictureURL"}));

    const auto placeholder = User::placeholder(UserID("u2"));
    // A placeholder carries an e-mail domain type besides its ID, so it is not equal to a user
    // decoded from an ID alone.
    EXPECT_EQ(keysOf(placeholder), (std::vector<std::string>{"emailDomainType", "id"}));
    EXPECT_EQ(PropertyListDecoder().decode<User>(PropertyListEncoder().encode(placeholder)), placeholder);

    // Decoding from JSON texts: only "id"; every field; wrong types.
    const auto onlyID = JSONDecoder().decode<User>(R"({"id":"u3"})");
    EXPECT_EQ(onlyID.id.rawValue(), "u3");
    // Decoding leaves a missing domain type empty, whereas building from the endpoint's answer
    // turns it into an unknown type.
    EXPECT_FALSE(onlyID.auth0ID || onlyID.fullName || onlyID.pictureURL || onlyID.email || onlyID.emailDomainType ||
                 onlyID.phoneNumber || onlyID.created);
    // Both sides are parsed, so spacing and key order do not count, but an absent field written as
    // null would fail the comparison.
    EXPECT_EQ(nlohmann::json::parse(JSONEncoder().encode(onlyID)), nlohmann::json::parse(R"({"id":"u3"})"));

    const auto unknownDomain = JSONDecoder().decode<User>(R"({"id":"u4","emailDomainType":"military"})");
    EXPECT_EQ(unknownDomain.emailDomainType, User::EmailDomainType::unknown("military"));

    // Only the ID is required, yet any field that is present with a wrong type or an unusable
    // value fails the whole decode.
    for (const char* bad : {R"({})", R"({"id":7})", R"({"id":"u","email":7})", R"({"id":"u","fullName":true})",
                            R"({"id":"u","pictureURL":"no url"})", R"({"id":"u","emailDomainType":1})",
                            R"({"id":"u","created":"yesterday"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)JSONDecoder().decode<User>(bad), DecodingError);
    }
}

TEST(UserTests, DerivedValues) {
    auto user = test_support::fullUser("u1");
    EXPECT_EQ(user.initials(), "AL");
    EXPECT_TRUE(user.nameComponents());
    EXPECT_EQ(user.emailOrPhoneNumber(), "ada@example.com");

    // An absent name and an empty one give the same answers.
    for (const std::optional<std::string>& name : {std::optional<std::string>(), std::optional<std::string>("")}) {
        user.fullName = name;
        EXPECT_FALSE(user.nameComponents());
        EXPECT_FALSE(user.initials());
    }
    // A name of blanks is not empty but still has no letter to make initials from.
    user.fullName = "   ";
    EXPECT_FALSE(user.initials());

    user.email.reset();
    // The e-mail address comes first, the phone number stands in when it is missing, and with
    // neither there is no value.
    EXPECT_EQ(user.emailOrPhoneNumber(), "+15550100");
    user.phoneNumber.reset();
    EXPECT_FALSE(user.emailOrPhoneNumber());

    const std::string domain(internalEmailDomain());
    struct Case {
        std::optional<std::string> email;
        bool internal;
    };
    std::string upper = domain;
    // The parameter is an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The address has to end in "@" and the exact domain. Upper case, a subdomain, text after the
    // domain and the bare domain without "@" all fail, and so does an absent address.
    for (const auto& c : std::vector<Case>{{"ada@" + domain, true},
                                           {"ada@" + upper, false},
                                           {"ada@mail." + domain, false},
                                           {"ada@" + domain + ".evil.com", false},
                                           {domain, false},
                                           {std::nullopt, false}}) {
        SCOPED_TRACE(c.email.value_or("(absent)"));
        user.email = c.email;
        EXPECT_EQ(user.hasInternalEmailAddress(), c.internal);
    }
}

TEST(UserTests, UpsellPlanLabelsAndSymbols) {
    EXPECT_EQ(callToActionTitle(UpsellPlan::go), "Upgrade to Go");
    EXPECT_EQ(callToActionTitle(UpsellPlan::plus), "Get Plus to Chat");
    EXPECT_EQ(callToActionTitle(UpsellPlan::pro), "Get Pro");
    EXPECT_EQ(symbolImageName(UpsellPlan::go), "NorvIK.Symbols.goPlanFilled");
    EXPECT_EQ(symbolImageName(UpsellPlan::plus), "NorvIK.Symbols.twoSparklesFilled");
    EXPECT_EQ(symbolImageName(UpsellPlan::pro), "NorvIK.Symbols.diamond");
    // The context tests look this entry up by its literal text, so a change to the key has to be
    // made there as well.
    EXPECT_EQ(User::StatscLowCardinalityUserInfoKeys::isLoggedIn, "ios.user.is_logged_in");
}

}  // namespace user_tests
