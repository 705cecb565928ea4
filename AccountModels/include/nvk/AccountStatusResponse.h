#pragma once
// The account-status response: every workspace the signed-in user belongs
// to, with its account record, last subscription, entitlement, feature
// switches, single-sign-on and promotional data, and the order in which the
// workspaces are shown. The status endpoints return it (decoded with
// APICoding::decoder()) and the account-status cache keeps it as a binary
// property list with the coding keys unchanged.
//
// Coding keys are lower camel case; the API coders convert them to and
// from snake case, other coders use them as written. Decoding is resilient
// where the server's vocabulary grows: unknown roles, plan types and
// features keep their text (ResilientCodableEnum), unknown structures,
// platforms and subscription plans fall back to a catch-all case, absent
// optional members stay absent, and three account members take a default
// that is marked and not written back. A missing required member, a null
// in one or a value of the wrong JSON type anywhere fails the whole
// response. Plain values; maps compare regardless of order.

#include "nvk/AccountModelsCoding.h"
#include "nvk/Codable.h"
#include "nvk/IdentifierTags.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/ResilientDefaultValueDecodable.h"
#include "nvk/ResilientURL.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace nvk {

using WorkspaceID = Tagged<WorkspaceIDTag>;
using AccountUserID = Tagged<AccountUserIDTag>;
using OrganizationID = Tagged<OrganizationIDTag>;

// The account's feature switches; the wire values are taken as they are
// (values are never key-converted).
enum class KnownAccountStatusResponseFeature {
    appPairing,
    disableUpgradeUI,
    selvoKillswitch,
    disableModelUpsell,
    voiceAvailable,
    voiceTextUpload,
    voiceImageUpload,
    voiceFileUpload,
    voiceLiveCamera,
    voiceScreenSharing,
    memoryAvailable,
    searchTool,
    veskAvailable,
    quellbarn,
};

// Where the last subscription was bought; any other string is unsupported.
enum class AccountStatusResponsePlatform {
    iOSChat,
    iOSLirn,
    iOSChatWebView,
    web,
    gratis,
    notPurchased,
    unsupported,
};

// The entitlement's plan; any other string is unsupported. "quorrelpro" is
// the current pro plan; "quorrelproplan" and "quorrelprofreeplan" are the
// separate deprecated cases.
enum class AccountStatusResponseEntitlementSubscriptionPlan {
    guest,
    free,
    go,
    plus,
    pro,
    plusFree,
    proFreeWithExpiration,
    plusFreeWithExpiration,
    freeWorkspace,
    team,
    business,
    k12,
    unsupported,
    deprecatedPro,
    deprecatedProFree,
};

struct UserSegmentationInfo {
    // Coding key "hasSeenPricingPage30D" (a capital D, not "Days").
    std::optional<bool> hasSeenPricingPage30Days;

    static UserSegmentationInfo decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const UserSegmentationInfo&, const UserSegmentationInfo&) = default;
};

// The enumerations nested in the account, declared first so that their
// traits exist before the account names them.
enum class AccountStatusResponseAccountStructure { personal, workspace, unknown };
enum class AccountStatusResponseAccountKnownUserRole { accountOwner, accountAdmin, standardUser };
enum class AccountStatusResponseAccountKnownPlanType {
    guest,
    free,
    go,
    plus,
    pro,
    freeWorkspace,
    team,
    enterprise,
    business,
    healthcare,
    edu,
    education,
    k12,
};

// Raw values, exact and case-sensitive.
std::string_view accountEnumRawValue(KnownAccountStatusResponseFeature value);
std::string_view accountEnumRawValue(AccountStatusResponsePlatform value);
std::string_view accountEnumRawValue(AccountStatusResponseEntitlementSubscriptionPlan value);
std::string_view accountEnumRawValue(AccountStatusResponseAccountStructure value);
std::string_view accountEnumRawValue(AccountStatusResponseAccountKnownUserRole value);
std::string_view accountEnumRawValue(AccountStatusResponseAccountKnownPlanType value);
std::optional<KnownAccountStatusResponseFeature> accountEnumFromRawValue(
    std::type_identity<KnownAccountStatusResponseFeature>, std::string_view raw);
std::optional<AccountStatusResponsePlatform> accountEnumFromRawValue(std::type_identity<AccountStatusResponsePlatform>,
                                                                     std::string_view raw);
std::optional<AccountStatusResponseEntitlementSubscriptionPlan> accountEnumFromRawValue(
    std::type_identity<AccountStatusResponseEntitlementSubscriptionPlan>, std::string_view raw);
std::optional<AccountStatusResponseAccountStructure> accountEnumFromRawValue(
    std::type_identity<AccountStatusResponseAccountStructure>, std::string_view raw);
std::optional<AccountStatusResponseAccountKnownUserRole> accountEnumFromRawValue(
    std::type_identity<AccountStatusResponseAccountKnownUserRole>, std::string_view raw);
std::optional<AccountStatusResponseAccountKnownPlanType> accountEnumFromRawValue(
    std::type_identity<AccountStatusResponseAccountKnownPlanType>, std::string_view raw);

// Every case, in declaration order.
const std::array<AccountStatusResponseAccountKnownPlanType, 13>& allKnownPlanTypes();
const std::array<KnownAccountStatusResponseFeature, 14>& allKnownAccountStatusResponseFeatures();

template <>
struct RawValueTraits<KnownAccountStatusResponseFeature> : AccountEnumTraits<KnownAccountStatusResponseFeature> {
    static constexpr std::string_view typeName = "KnownAccountStatusResponseFeature";
};
template <>
struct RawValueTraits<AccountStatusResponseAccountKnownUserRole>
    : AccountEnumTraits<AccountStatusResponseAccountKnownUserRole> {
    static constexpr std::string_view typeName = "KnownAccountUserRole";
};
template <>
struct RawValueTraits<AccountStatusResponseAccountKnownPlanType>
    : AccountEnumTraits<AccountStatusResponseAccountKnownPlanType> {
    static constexpr std::string_view typeName = "KnownPlanType";
};
template <>
struct RawValueTraits<AccountStatusResponseAccountStructure> : AccountEnumTraits<AccountStatusResponseAccountStructure> {
    static constexpr std::string_view typeName = "Structure";
};
template <>
struct RawValueTraits<AccountStatusResponsePlatform> : AccountEnumTraits<AccountStatusResponsePlatform> {
    static constexpr std::string_view typeName = "AccountStatusResponsePlatform";
};
template <>
struct RawValueTraits<AccountStatusResponseEntitlementSubscriptionPlan>
    : AccountEnumTraits<AccountStatusResponseEntitlementSubscriptionPlan> {
    static constexpr std::string_view typeName = "AccountStatusResponseEntitlementSubscriptionPlan";
};

// The three enumerations with a catch-all case never fail on a string;
// the known-value enumerations, coded on their own, refuse strings they
// do not know.
template <>
struct CodingTraits<AccountStatusResponseAccountStructure> {
    static AccountStatusResponseAccountStructure decode(Decoder& decoder);
    static void encode(AccountStatusResponseAccountStructure value, Encoder& encoder);
};
template <>
struct CodingTraits<AccountStatusResponsePlatform> {
    static AccountStatusResponsePlatform decode(Decoder& decoder);
    static void encode(AccountStatusResponsePlatform value, Encoder& encoder);
};
template <>
struct CodingTraits<AccountStatusResponseEntitlementSubscriptionPlan> {
    static AccountStatusResponseEntitlementSubscriptionPlan decode(Decoder& decoder);
    static void encode(AccountStatusResponseEntitlementSubscriptionPlan value, Encoder& encoder);
};
template <>
struct CodingTraits<KnownAccountStatusResponseFeature> : StrictRawEnumCoding<KnownAccountStatusResponseFeature> {};
template <>
struct CodingTraits<AccountStatusResponseAccountKnownUserRole>
    : StrictRawEnumCoding<AccountStatusResponseAccountKnownUserRole> {};
template <>
struct CodingTraits<AccountStatusResponseAccountKnownPlanType>
    : StrictRawEnumCoding<AccountStatusResponseAccountKnownPlanType> {};


struct AccountStatusResponseAccount {
    // Any string other than the three raw values decodes as unknown.
    using Structure = AccountStatusResponseAccountStructure;
    using KnownAccountUserRole = AccountStatusResponseAccountKnownUserRole;
    using KnownPlanType = AccountStatusResponseAccountKnownPlanType;
    using AccountUserRole = ResilientCodableEnum<KnownAccountUserRole>;
    using PlanType = ResilientCodableEnum<KnownPlanType>;
    template <class Wrapped>
    using UnknownByDefault = ResilientDefaultValueDecodable<ResilientDefault::UnknownCase<Wrapped, ResilientDefault::EmptyString>>;

    WorkspaceID workspaceId{""};  // coding key "accountId"
    std::optional<AccountUserID> accountUserId;
    std::optional<OrganizationID> organizationId;
    std::optional<std::string> name;
    ResilientDefaultValueDecodable<ResilientDefault::False> isDeactivated;
    Structure structure = Structure::unknown;
    UnknownByDefault<KnownAccountUserRole> accountUserRole;
    UnknownByDefault<KnownPlanType> planType;
    std::optional<ResilientURL> profilePictureUrl;
    std::optional<std::string> accountResidencyRegion;
    std::optional<UserSegmentationInfo> userSegmentationInfo;

    static AccountStatusResponseAccount decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountStatusResponseAccount&, const AccountStatusResponseAccount&) = default;
};

struct AccountStatusResponseSubscription {
    AccountStatusResponsePlatform purchaseOriginPlatform = AccountStatusResponsePlatform::unsupported;
    bool willRenew = false;

    static AccountStatusResponseSubscription decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountStatusResponseSubscription&, const AccountStatusResponseSubscription&) = default;
};

struct AccountStatusResponseEntitlement {
    using GracePeriodID = Tagged<AccountStatusResponseEntitlement>;

    bool hasActiveSubscription = false;
    AccountStatusResponseEntitlementSubscriptionPlan subscriptionPlan =
        AccountStatusResponseEntitlementSubscriptionPlan::unsupported;
    std::optional<Date> expiresAt;
    std::optional<GracePeriodID> gracePeriodId;

    static AccountStatusResponseEntitlement decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountStatusResponseEntitlement&, const AccountStatusResponseEntitlement&) = default;
};

struct EligiblePromotionalCampaign {
    using ID = Tagged<EligiblePromotionalCampaign>;

    struct IntroOfferOverrideConfiguration {
        std::string jwt;  // issued by the server, carried unread
        bool eligible = false;

        static IntroOfferOverrideConfiguration decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const IntroOfferOverrideConfiguration&, const IntroOfferOverrideConfiguration&) = default;
        std::size_t hashValue() const;
    };
    struct PromotionalMetadata {
        std::optional<IntroOfferOverrideConfiguration> iosIntroOfferOverrideConfig;

        static PromotionalMetadata decode(Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const PromotionalMetadata&, const PromotionalMetadata&) = default;
    };

    ID id{""};
    std::optional<PromotionalMetadata> metadata;

    static EligiblePromotionalCampaign decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const EligiblePromotionalCampaign&, const EligiblePromotionalCampaign&) = default;
};

struct AccountStatusResponseAccountInfo {
    using Feature = ResilientCodableEnum<KnownAccountStatusResponseFeature>;

    AccountStatusResponseAccount account;
    AccountStatusResponseSubscription lastActiveSubscription;
    AccountStatusResponseEntitlement entitlement;
    std::optional<std::vector<Feature>> features;
    std::optional<bool> canAccessWithSession;
    std::optional<std::string> ssoConnectionName;
    // Keyed by plain strings: member names are never converted.
    std::optional<std::map<std::string, EligiblePromotionalCampaign>> eligiblePromoCampaigns;

    static AccountStatusResponseAccountInfo decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountStatusResponseAccountInfo&, const AccountStatusResponseAccountInfo&) = default;
};

struct AccountStatusResponse {
    // Member names are workspace ids and pass the key strategy.
    std::unordered_map<WorkspaceID, AccountStatusResponseAccountInfo> accounts;
    // Order and repeats as sent; not checked against accounts.
    std::vector<WorkspaceID> accountOrdering;

    static AccountStatusResponse decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountStatusResponse&, const AccountStatusResponse&) = default;
};

// The answer of the personal-workspace creation; decoded only.
struct AccountPersonalWorkspaceCreationResponse {
    bool created = false;
    std::string userId;
    std::string id;
    AccountStatusResponseAccount::Structure structure = AccountStatusResponseAccount::Structure::unknown;

    static AccountPersonalWorkspaceCreationResponse decode(Decoder& decoder);
    friend bool operator==(const AccountPersonalWorkspaceCreationResponse&,
                           const AccountPersonalWorkspaceCreationResponse&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::EligiblePromotionalCampaign::IntroOfferOverrideConfiguration> {
    std::size_t operator()(const nvk::EligiblePromotionalCampaign::IntroOfferOverrideConfiguration& value) const {
        return value.hashValue();
    }
};
