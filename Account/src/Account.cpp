/*
 * Builds the account model from an account status response, answers questions about its plan and
 * ownership, and writes and reads it in keyed form. Response data enters through Account::make,
 * which hands the whole record to AccountSubscription::make for the subscription part. The access
 * checks then work from the stored value and a given moment, without going back to the response.
 * Encoding and decoding spell the same keys separately, so a key changed in one must change in the
 * other.
 */
#include "nvk/Account.h"

#include "nvk/CodingError.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"
#include "nvk/URLCoding.h"

#include <chrono>

namespace nvk {

namespace {

using KnownPlanType = AccountStatusResponseAccountKnownPlanType;
using EntitlementPlan = AccountStatusResponseEntitlementSubscriptionPlan;

// These tables are indexed by the enumerator's number and searched to turn a name back into one,
// so their order must follow the enumerators' values. Moving an enumerator without its name would
// silently change what is written and how older data is read.
constexpr std::array<std::string_view, 3> kStructureRawValues{"personal", "workspace", "unknown"};
constexpr std::array<std::string_view, 3> kUserRoleRawValues{"standardUser", "accountAdmin", "accountOwner"};
constexpr std::array<std::string_view, 4> kPlanNames{"unknown", "go", "plus", "pro"};
constexpr std::array<std::string_view, 5> kPurchaseOriginNames{"iOSChat", "iOSLirn", "iOSChatWebView", "web", "other"};

// Exact, case-sensitive search whose hit position is cast to the enumerator. For example "plus" is
// found in kPlanNames at i = 2 and becomes the Plan whose value is 2. An empty result leaves it to
// the caller to decide whether an unlisted name is an error.
template <class E, std::size_t N>
std::optional<E> caseNamed(const std::array<std::string_view, N>& names, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) return static_cast<E>(i);
    }
    return std::nullopt;
}

// A case written as {"<name>": {}}: of the keys, those naming no case are
// ignored; exactly one must remain.
template <class E, std::size_t N>
E decodeCaseContainer(Decoder& decoder, const std::array<std::string_view, N>& names, std::string_view typeName) {
    const auto container = decoder.container();
    std::optional<E> found;
    std::string foundKey;
    int count = 0;
    for (const auto& key : container.allKeys()) {
        if (const auto value = caseNamed<E>(names, key)) {
            found = value;
            foundKey = key;
            ++count;
        }
    }
    // With the plan names, {"plus": {}, "x": {}} counts 1 and decodes as plus, while {} counts 0
    // and {"plus": {}, "pro": {}} counts 2, and both of those throw.
    if (count != 1) {
        throw DecodingError::typeMismatch(std::string(typeName), {container.codingPath(),
                                                                   "Invalid number of keys found, expected one.",
                                                                   nullptr});
    }
    (void)container.nestedContainer(foundKey);
    // The count is exactly 1 here, so found holds a value.
    return *found;
}


bool isKnownOneOf(const AccountPlanType& planType, std::initializer_list<KnownPlanType> cases) {
    const auto known = planType.knownValue();
    // A plan type without a known case matches no list, so it is neither paid, free nor
    // organizational. Callers can't take "not paid" to mean "free".
    if (!known) return false;
    for (const auto value : cases) {
        if (*known == value) return true;
    }
    return false;
}

// Folds the response's finer plans into four. The free variants of plus and both deprecated pro
// cases become plus, so pro comes only from pro and proFreeWithExpiration. Team and business come
// out as unknown; to tell those apart, use the account's planType, as
// ownsActiveTeamOrBusinessWorkspace does.
AccountSubscription::Plan planOf(EntitlementPlan plan) {
    using Plan = AccountSubscription::Plan;
    switch (plan) {
    case EntitlementPlan::go: return Plan::go;
    case EntitlementPlan::plus:
    case EntitlementPlan::plusFree:
    case EntitlementPlan::plusFreeWithExpiration:
    case EntitlementPlan::deprecatedPro:
    case EntitlementPlan::deprecatedProFree: return Plan::plus;
    case EntitlementPlan::pro:
    case EntitlementPlan::proFreeWithExpiration: return Plan::pro;
    case EntitlementPlan::guest:
    case EntitlementPlan::free:
    case EntitlementPlan::freeWorkspace:
    case EntitlementPlan::team:
    case EntitlementPlan::business:
    case EntitlementPlan::k12:
    case EntitlementPlan::unsupported: return Plan::unknown;
    }
    return Plan::unknown;
}

// Free grants and the not-purchased case also end in other, so that origin is no proof that a
// purchase took place.
AccountSubscription::PurchaseOrigin originOf(AccountStatusResponsePlatform platform) {
    using Origin = AccountSubscription::PurchaseOrigin;
    switch (platform) {
    case AccountStatusResponsePlatform::iOSChat: return Origin::iOSChat;
    case AccountStatusResponsePlatform::iOSLirn: return Origin::iOSLirn;
    case AccountStatusResponsePlatform::iOSChatWebView: return Origin::iOSChatWebView;
    case AccountStatusResponsePlatform::web: return Origin::web;
    case AccountStatusResponsePlatform::gratis:
    case AccountStatusResponsePlatform::notPurchased:
    case AccountStatusResponsePlatform::unsupported: return Origin::other;
    }
    return Origin::other;
}

// This is the wall clock, so results based on it shift when the device's time is changed. The
// overloads that take a Date let a caller fix the moment instead.
Date currentDate() { return Date(std::chrono::system_clock::now()); }

}  // namespace

// The array index is not range-checked, so value must be one of the declared enumerators.
std::string_view accountEnumRawValue(AccountStructure value) { return kStructureRawValues[static_cast<int>(value)]; }
std::string_view accountEnumRawValue(AccountKnownUserRole value) { return kUserRoleRawValues[static_cast<int>(value)]; }
// The tag argument picks the enumeration, since overloads can't differ by return type alone and
// the text says nothing about which one is wanted.
std::optional<AccountStructure> accountEnumFromRawValue(std::type_identity<AccountStructure>, std::string_view raw) {
    return caseNamed<AccountStructure>(kStructureRawValues, raw);
}
std::optional<AccountKnownUserRole> accountEnumFromRawValue(std::type_identity<AccountKnownUserRole>,
                                                            std::string_view raw) {
    return caseNamed<AccountKnownUserRole>(kUserRoleRawValues, raw);
}

// An unknown structure has no name to show, so callers must handle the empty result.
std::optional<std::string> localizedName(AccountStructure structure) {
    switch (structure) {
    case AccountStructure::personal: return CustomLocalizedStringKey("Personal").localizedString();
    case AccountStructure::workspace: return CustomLocalizedStringKey("Workspace").localizedString();
    case AccountStructure::unknown: return std::nullopt;
    }
    return std::nullopt;
}

bool isPaidPlan(const AccountPlanType& planType) {
    return isKnownOneOf(planType, {KnownPlanType::go, KnownPlanType::plus, KnownPlanType::pro, KnownPlanType::team,
                                   KnownPlanType::enterprise, KnownPlanType::business, KnownPlanType::healthcare,
                                   KnownPlanType::edu, KnownPlanType::education});
}

bool isFreePlan(const AccountPlanType& planType) {
    return isKnownOneOf(planType, {KnownPlanType::guest, KnownPlanType::free, KnownPlanType::freeWorkspace,
                                   KnownPlanType::k12});
}

// k12 is listed here and under isFreePlan, so an organization plan is not necessarily a paid one.
bool isOrganizationPlan(const AccountPlanType& planType) {
    return isKnownOneOf(planType, {KnownPlanType::team, KnownPlanType::enterprise, KnownPlanType::business,
                                   KnownPlanType::healthcare, KnownPlanType::edu, KnownPlanType::education,
                                   KnownPlanType::k12});
}

// Plan, expiry and grace period come from the entitlement, while origin and renewal come from the
// last active subscription. That second record alone is not enough: without an active entitlement
// the result is empty, whatever it says about an earlier purchase.
std::optional<AccountSubscription> AccountSubscription::make(const AccountStatusResponseAccountInfo& accountInfo) {
    const auto& entitlement = accountInfo.entitlement;
    if (!entitlement.hasActiveSubscription) return std::nullopt;
    AccountSubscription subscription;
    subscription.plan = planOf(entitlement.subscriptionPlan);
    subscription.purchaseOrigin = originOf(accountInfo.lastActiveSubscription.purchaseOriginPlatform);
    subscription.expirationDate = entitlement.expiresAt;
    subscription.willRenew = accountInfo.lastActiveSubscription.willRenew;
    if (entitlement.gracePeriodId) subscription.gracePeriodID = entitlement.gracePeriodId->rawValue();
    return subscription;
}

// Without an expiration date the subscription does not lapse. The comparison is strict: with an
// expiry of 12:00:00 it is active at 11:59:59 and no longer at 12:00:00.
bool AccountSubscription::isActive(Date date) const { return !expirationDate || date < *expirationDate; }

AccountSubscription AccountSubscription::decode(Decoder& decoder) {
    const auto container = decoder.container();
    AccountSubscription value;
    {
        // The sub-decoder needs a name because decodeCaseContainer takes a non-const reference,
        // which can't bind to a temporary.
        Decoder plan = container.decoder("plan");
        value.plan = decodeCaseContainer<Plan>(plan, kPlanNames, "Plan");
    }
    {
        Decoder origin = container.decoder("purchaseOrigin");
        value.purchaseOrigin = decodeCaseContainer<PurchaseOrigin>(origin, kPurchaseOriginNames, "PurchaseOrigin");
    }
    value.expirationDate = container.decodeIfPresent<Date>("expirationDate");
    value.willRenew = container.decode<bool>("willRenew");
    value.gracePeriodID = container.decodeIfPresent<std::string>("gracePeriodID");
    return value;
}

void AccountSubscription::encode(Encoder& encoder) const {
    const auto container = encoder.container();
    // Each case as {"<name>": {}}.
    (void)container.nestedContainer("plan").nestedContainer(kPlanNames[static_cast<int>(plan)]);
    (void)container.nestedContainer("purchaseOrigin")
        .nestedContainer(kPurchaseOriginNames[static_cast<int>(purchaseOrigin)]);
    container.encodeIfPresent("expirationDate", expirationDate);
    container.encode("willRenew", willRenew);
    container.encodeIfPresent("gracePeriodID", gracePeriodID);
}

Account Account::make(const AccountStatusResponseAccountInfo& accountInfo) {
    const auto& source = accountInfo.account;
    Account account;
    account.workspaceID = source.workspaceId;
    account.userID = source.accountUserId;
    account.organizationID = source.organizationId;
    account.name = source.name;
    account.isDeactivated = source.isDeactivated.wrappedValue();
    // This converts by number, not by name, so both structure enumerations must give their cases
    // the same values. The role below is matched case by case and has no such tie.
    account.structure = static_cast<Structure>(source.structure);
    // The two role enumerations are related by case name.
    const auto& role = source.accountUserRole.wrappedValue();
    if (const auto known = role.knownValue()) {
        switch (*known) {
        case AccountStatusResponseAccountKnownUserRole::accountOwner:
            account.userRole = UserRole::known(KnownUserRole::accountOwner);
            break;
        case AccountStatusResponseAccountKnownUserRole::accountAdmin:
            account.userRole = UserRole::known(KnownUserRole::accountAdmin);
            break;
        case AccountStatusResponseAccountKnownUserRole::standardUser:
            account.userRole = UserRole::known(KnownUserRole::standardUser);
            break;
        }
    } else {
        // A role this code has no case for keeps its raw text, so it is carried along rather than
        // lost. Checks on knownValue then treat it as no match.
        account.userRole = UserRole::unknown(role.rawValue());
    }
    account.planType = source.planType.wrappedValue();
    // Takes the whole record because the entitlement and the last active subscription sit beside
    // the account, not inside it.
    account.subscription = AccountSubscription::make(accountInfo);
    if (source.profilePictureUrl) account.profilePictureURL = source.profilePictureUrl->url();
    account.residencyRegion = source.accountResidencyRegion;
    account.canAccessWithSession = accountInfo.canAccessWithSession;
    account.ssoConnectionName = accountInfo.ssoConnectionName;
    account.eligiblePromotionalCampaigns = accountInfo.eligiblePromoCampaigns;
    account.userSegmentationInfo = source.userSegmentationInfo;
    return account;
}

bool Account::hasPaidAccess() const { return hasPaidAccess(currentDate()); }

bool Account::hasPaidAccess(Date now) const {
    // An active subscription is enough whatever its plan, even Plan::unknown. An expired one does
    // not decide the matter: the plan type is asked next, so an account whose planType is plus
    // still counts as paid.
    if (subscription && subscription->isActive(now)) return true;
    return isPaidPlan(planType);
}

bool Account::ownsActiveTeamOrBusinessWorkspace() const { return ownsActiveTeamOrBusinessWorkspace(currentDate()); }

bool Account::ownsActiveTeamOrBusinessWorkspace(Date now) const {
    // All conditions must hold together. Comparing the optional role with a plain value is false
    // when the optional is empty, so an unknown role never counts as owner. The plan is tested
    // through planType because the subscription's own plan has no team or business case.
    return structure == Structure::workspace && subscription && subscription->isActive(now) &&
           isKnownOneOf(planType, {KnownPlanType::business, KnownPlanType::team}) &&
           userRole.knownValue() == KnownUserRole::accountOwner;
}

Account Account::decode(Decoder& decoder) {
    const auto container = decoder.container();
    Account account;
    // The workspace id, deactivation flag, structure, role and plan type are required; the other
    // fields may be absent. A field added later should be read with decodeIfPresent too, or data
    // stored without its key would no longer decode.
    account.workspaceID = container.decode<WorkspaceID>("workspaceID");
    account.userID = container.decodeIfPresent<AccountUserID>("userID");
    account.organizationID = container.decodeIfPresent<OrganizationID>("organizationID");
    account.name = container.decodeIfPresent<std::string>("name");
    account.isDeactivated = container.decode<bool>("isDeactivated");
    account.structure = container.decode<Structure>("structure");
    account.userRole = container.decode<UserRole>("userRole");
    account.planType = container.decode<PlanType>("planType");
    account.subscription = container.decodeIfPresent<AccountSubscription>("subscription");
    account.profilePictureURL = container.decodeIfPresent<URL>("profilePictureURL");
    account.residencyRegion = container.decodeIfPresent<std::string>("residencyRegion");
    account.canAccessWithSession = container.decodeIfPresent<bool>("canAccessWithSession");
    account.ssoConnectionName = container.decodeIfPresent<std::string>("ssoConnectionName");
    account.eligiblePromotionalCampaigns =
        container.decodeIfPresent<std::map<std::string, EligiblePromotionalCampaign>>("eligiblePromotionalCampaigns");
    account.userSegmentationInfo = container.decodeIfPresent<UserSegmentationInfo>("userSegmentationInfo");
    return account;
}

// Required fields are written unconditionally to match the plain decode calls above. Making one of
// them conditional here would produce data that decode rejects.
void Account::encode(Encoder& encoder) const {
    const auto container = encoder.container();
    container.encode("workspaceID", workspaceID);
    container.encodeIfPresent("userID", userID);
    container.encodeIfPresent("organizationID", organizationID);
    container.encodeIfPresent("name", name);
    container.encode("isDeactivated", isDeactivated);
    container.encode("structure", structure);
    container.encode("userRole", userRole);
    container.encode("planType", planType);
    container.encodeIfPresent("subscription", subscription);
    container.encodeIfPresent("profilePictureURL", profilePictureURL);
    container.encodeIfPresent("residencyRegion", residencyRegion);
    container.encodeIfPresent("canAccessWithSession", canAccessWithSession);
    container.encodeIfPresent("ssoConnectionName", ssoConnectionName);
    container.encodeIfPresent("eligiblePromotionalCampaigns", eligiblePromotionalCampaigns);
    container.encodeIfPresent("userSegmentationInfo", userSegmentationInfo);
}

}  // namespace nvk
