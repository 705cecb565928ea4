/*
 * Reads and writes the account status response: the accounts, each with its entitlement, last
 * subscription, features and campaigns, and a separate ordering of workspace identifiers. Decoding
 * starts at the response and reaches the nested types through the keyed container, and encoding
 * walks the same keys back. Members read with decodeIfPresent stay empty when their key is absent.
 * The pricing page flag is the exception to the one-key pattern, since it is accepted under two
 * wire spellings. The personal workspace creation response at the end stands apart and is a flat
 * set of values.
 */
#include "AccountModelsHashing.h"
#include "nvk/AccountStatusResponse.h"

#include "nvk/JSON.h"

namespace nvk {

namespace {

// This key and the converted one differ just in the case of the last letter, and lookups compare
// exact text, so they are two separate keys.
constexpr std::string_view kPricingPageKey = "hasSeenPricingPage30D";
// The API decoder's form of the snake-case member "has_seen_pricing_page_30d"
// (the digits keep the next letter lower case there).
constexpr std::string_view kPricingPageConvertedKey = "hasSeenPricingPage30d";
constexpr std::string_view kPricingPageWireKey = "has_seen_pricing_page_30d";

}  // namespace

// Traced by input: "hasSeenPricingPage30D" takes the first branch. "has_seen_pricing_page_30d"
// reaches the container as "hasSeenPricingPage30d" and takes the second, because the raw JSON
// holds the snake-case key. A payload that literally spells "hasSeenPricingPage30d" passes the
// container test but fails the raw one, so the flag stays as constructed.
UserSegmentationInfo UserSegmentationInfo::decode(Decoder& decoder) {
    const auto c = decoder.container();
    UserSegmentationInfo info;
    // The test is for the key, not for a usable value. If both spellings are sent, this one wins
    // and the other is not consulted, even when this one yields no value.
    if (c.contains(kPricingPageKey)) {
        info.hasSeenPricingPage30Days = c.decodeIfPresent<bool>(kPricingPageKey);
    } else if (c.contains(kPricingPageConvertedKey) && decoder.json().contains(kPricingPageWireKey)) {
        // Both wire forms are in use; only the snake-case one, converted,
        // is taken under the other spelling.
        info.hasSeenPricingPage30Days = c.decodeIfPresent<bool>(kPricingPageConvertedKey);
    }
    return info;
}

void UserSegmentationInfo::encode(Encoder& encoder) const {
    // Writes the camel-case spelling whichever form was read; decode finds it again in its first
    // branch.
    encoder.container().encodeIfPresent(kPricingPageKey, hasSeenPricingPage30Days);
}

AccountStatusResponseAccount AccountStatusResponseAccount::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountStatusResponseAccount account;
    // The wire calls this value "accountId", while the member is a workspace identifier. The
    // "accountUserId" below is a different value with its own type.
    account.workspaceId = c.decode<WorkspaceID>("accountId");
    account.accountUserId = c.decodeIfPresent<AccountUserID>("accountUserId");
    account.organizationId = c.decodeIfPresent<OrganizationID>("organizationId");
    account.name = c.decodeIfPresent<std::string>("name");
    // The member's declared type is requested, not plain bool, so that type decides what happens
    // with the key; the encoder depends on it to leave out a default. The role and plan type below
    // are read in the same way.
    account.isDeactivated = c.decode<decltype(isDeactivated)>("isDeactivated");
    account.structure = c.decode<Structure>("structure");
    account.accountUserRole = c.decode<decltype(accountUserRole)>("accountUserRole");
    account.planType = c.decode<decltype(planType)>("planType");
    account.profilePictureUrl = c.decodeIfPresent<ResilientURL>("profilePictureUrl");
    account.accountResidencyRegion = c.decodeIfPresent<std::string>("accountResidencyRegion");
    account.userSegmentationInfo = c.decodeIfPresent<UserSegmentationInfo>("userSegmentationInfo");
    return account;
}

void AccountStatusResponseAccount::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("accountId", workspaceId);
    c.encodeIfPresent("accountUserId", accountUserId);
    c.encodeIfPresent("organizationId", organizationId);
    c.encodeIfPresent("name", name);
    c.encode("isDeactivated", isDeactivated);  // nothing while defaulted
    c.encode("structure", structure);
    c.encode("accountUserRole", accountUserRole);
    c.encode("planType", planType);
    c.encodeIfPresent("profilePictureUrl", profilePictureUrl);
    c.encodeIfPresent("accountResidencyRegion", accountResidencyRegion);
    c.encodeIfPresent("userSegmentationInfo", userSegmentationInfo);
}

AccountStatusResponseSubscription AccountStatusResponseSubscription::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountStatusResponseSubscription subscription;
    // A platform string that has no table row decodes as unsupported, so a new purchase origin
    // does not make the whole account fail.
    subscription.purchaseOriginPlatform = c.decode<AccountStatusResponsePlatform>("purchaseOriginPlatform");
    subscription.willRenew = c.decode<bool>("willRenew");
    return subscription;
}

void AccountStatusResponseSubscription::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("purchaseOriginPlatform", purchaseOriginPlatform);
    c.encode("willRenew", willRenew);
}

AccountStatusResponseEntitlement AccountStatusResponseEntitlement::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountStatusResponseEntitlement entitlement;
    entitlement.hasActiveSubscription = c.decode<bool>("hasActiveSubscription");
    // Plan strings go through the same kind of fallback, so an active subscription can arrive
    // together with the plan unsupported.
    entitlement.subscriptionPlan = c.decode<AccountStatusResponseEntitlementSubscriptionPlan>("subscriptionPlan");
    // Nothing here ties the expiry date or the grace period to hasActiveSubscription; either can
    // be present or absent whatever the flag says.
    entitlement.expiresAt = c.decodeIfPresent<Date>("expiresAt");
    entitlement.gracePeriodId = c.decodeIfPresent<GracePeriodID>("gracePeriodId");
    return entitlement;
}

void AccountStatusResponseEntitlement::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("hasActiveSubscription", hasActiveSubscription);
    c.encode("subscriptionPlan", subscriptionPlan);
    c.encodeIfPresent("expiresAt", expiresAt);
    c.encodeIfPresent("gracePeriodId", gracePeriodId);
}

EligiblePromotionalCampaign::IntroOfferOverrideConfiguration
EligiblePromotionalCampaign::IntroOfferOverrideConfiguration::decode(Decoder& decoder) {
    const auto c = decoder.container();
    IntroOfferOverrideConfiguration configuration;
    // The token is carried as text and is not parsed here; eligible is a separate value from the
    // payload and is not derived from it.
    configuration.jwt = c.decode<std::string>("jwt");
    configuration.eligible = c.decode<bool>("eligible");
    return configuration;
}

void EligiblePromotionalCampaign::IntroOfferOverrideConfiguration::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("jwt", jwt);
    c.encode("eligible", eligible);
}

std::size_t EligiblePromotionalCampaign::IntroOfferOverrideConfiguration::hashValue() const {
    return account_models::hashMembers(jwt, eligible);
}

// A metadata object without this key still decodes, giving metadata that is present with an empty
// configuration. Code that wants the configuration must therefore test two optionals, the
// campaign's metadata and then this member.
EligiblePromotionalCampaign::PromotionalMetadata EligiblePromotionalCampaign::PromotionalMetadata::decode(Decoder& decoder) {
    return {decoder.container().decodeIfPresent<IntroOfferOverrideConfiguration>("iosIntroOfferOverrideConfig")};
}

void EligiblePromotionalCampaign::PromotionalMetadata::encode(Encoder& encoder) const {
    encoder.container().encodeIfPresent("iosIntroOfferOverrideConfig", iosIntroOfferOverrideConfig);
}

EligiblePromotionalCampaign EligiblePromotionalCampaign::decode(Decoder& decoder) {
    const auto c = decoder.container();
    EligiblePromotionalCampaign campaign;
    campaign.id = c.decode<ID>("id");
    campaign.metadata = c.decodeIfPresent<PromotionalMetadata>("metadata");
    return campaign;
}

void EligiblePromotionalCampaign::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("id", id);
    c.encodeIfPresent("metadata", metadata);
}

AccountStatusResponseAccountInfo AccountStatusResponseAccountInfo::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountStatusResponseAccountInfo info;
    // Account, last subscription and entitlement are read with decode, so they are expected for
    // each account, while the members after them are optional.
    info.account = c.decode<AccountStatusResponseAccount>("account");
    info.lastActiveSubscription = c.decode<AccountStatusResponseSubscription>("lastActiveSubscription");
    info.entitlement = c.decode<AccountStatusResponseEntitlement>("entitlement");
    // An absent list leaves this member empty, while an empty list gives a vector with no
    // elements, so the two can be told apart.
    info.features = c.decodeIfPresent<std::vector<Feature>>("features");
    info.canAccessWithSession = c.decodeIfPresent<bool>("canAccessWithSession");
    info.ssoConnectionName = c.decodeIfPresent<std::string>("ssoConnectionName");
    // The map is ordered, so iterating over the campaigns goes by key in string order, not in the
    // order of the payload. The key is kept beside the campaign's own id, and the two are not
    // compared.
    info.eligiblePromoCampaigns =
        c.decodeIfPresent<std::map<std::string, EligiblePromotionalCampaign>>("eligiblePromoCampaigns");
    return info;
}

void AccountStatusResponseAccountInfo::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("account", account);
    c.encode("lastActiveSubscription", lastActiveSubscription);
    c.encode("entitlement", entitlement);
    c.encodeIfPresent("features", features);
    c.encodeIfPresent("canAccessWithSession", canAccessWithSession);
    c.encodeIfPresent("ssoConnectionName", ssoConnectionName);
    c.encodeIfPresent("eligiblePromoCampaigns", eligiblePromoCampaigns);
}

AccountStatusResponse AccountStatusResponse::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountStatusResponse response;
    response.accounts = c.decode<decltype(accounts)>("accounts");
    // The ordering is read on its own and not checked against the accounts. An identifier may have
    // no matching account, and a repeated one stays repeated, so a lookup driven by this list must
    // allow for a miss.
    response.accountOrdering = c.decode<std::vector<WorkspaceID>>("accountOrdering");
    return response;
}

void AccountStatusResponse::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("accounts", accounts);
    c.encode("accountOrdering", accountOrdering);
}

AccountPersonalWorkspaceCreationResponse AccountPersonalWorkspaceCreationResponse::decode(Decoder& decoder) {
    const auto c = decoder.container();
    AccountPersonalWorkspaceCreationResponse response;
    response.created = c.decode<bool>("created");
    response.userId = c.decode<std::string>("userId");
    response.id = c.decode<std::string>("id");
    // Uses the same structure enum as the account, so a string outside its table gives unknown
    // here too. The two identifiers above are kept as plain strings, not as the typed identifiers
    // used in the account.
    response.structure = c.decode<AccountStatusResponseAccount::Structure>("structure");
    return response;
}

}  // namespace nvk
