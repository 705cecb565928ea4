#pragma once
// The account layer's view of one workspace account of the signed-in user
// (`Account`) and of its paid subscription (`AccountSubscription`), built
// from one entry of the account-status response. Immutable values: a
// changed account is a new value. Neither is hashable.
//
// Coded forms (any coder; the layer never stores them): the member names
// as written below as keys, absent optionals left out, a missing or null
// optional read as absent. The role and plan type are single strings (a
// kept unknown string included); the structure must be one of its three
// raw values. A subscription's plan and purchase origin are each a keyed
// container holding exactly one case name mapped to an empty container
// (keys naming no case are ignored).

#include "nvk/AccountStatusResponse.h"
#include "nvk/Codable.h"
#include "nvk/Date.h"
#include "nvk/IdentifierTags.h"
#include "nvk/ResilientCodableEnum.h"
#include "nvk/URL.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace nvk {

enum class AccountStructure { personal, workspace, unknown };
// The raw values are the case names (not the status response's wire values).
enum class AccountKnownUserRole { standardUser, accountAdmin, accountOwner };

std::string_view accountEnumRawValue(AccountStructure value);
std::string_view accountEnumRawValue(AccountKnownUserRole value);
std::optional<AccountStructure> accountEnumFromRawValue(std::type_identity<AccountStructure>, std::string_view raw);
std::optional<AccountKnownUserRole> accountEnumFromRawValue(std::type_identity<AccountKnownUserRole>,
                                                            std::string_view raw);

template <>
struct RawValueTraits<AccountKnownUserRole> : AccountEnumTraits<AccountKnownUserRole> {
    static constexpr std::string_view typeName = "KnownUserRole";
};
template <>
struct RawValueTraits<AccountStructure> : AccountEnumTraits<AccountStructure> {
    static constexpr std::string_view typeName = "Structure";
};
template <>
struct CodingTraits<AccountStructure> : StrictRawEnumCoding<AccountStructure> {};
template <>
struct CodingTraits<AccountKnownUserRole> : StrictRawEnumCoding<AccountKnownUserRole> {};

// "Personal", "Workspace" in the device language; none for unknown.
std::optional<std::string> localizedName(AccountStructure structure);
inline constexpr std::array<AccountStructure, 3> allAccountStructures{
    AccountStructure::personal, AccountStructure::workspace, AccountStructure::unknown};

using AccountPlanType = ResilientCodableEnum<AccountStatusResponseAccountKnownPlanType>;
// Known and go, plus, pro, team, enterprise, business, healthcare, edu or education.
bool isPaidPlan(const AccountPlanType& planType);
// Known and guest, free, freeWorkspace or k12.
bool isFreePlan(const AccountPlanType& planType);
// Known and team, enterprise, business, healthcare, edu, education or k12.
bool isOrganizationPlan(const AccountPlanType& planType);

struct AccountSubscription {
    enum class Plan { unknown, go, plus, pro };
    enum class PurchaseOrigin { iOSChat, iOSLirn, iOSChatWebView, web, other };

    Plan plan = Plan::unknown;
    PurchaseOrigin purchaseOrigin = PurchaseOrigin::other;
    std::optional<Date> expirationDate;
    bool willRenew = false;
    std::optional<std::string> gracePeriodID;

    // The entry's subscription while its entitlement reports an active one.
    static std::optional<AccountSubscription> make(const AccountStatusResponseAccountInfo& accountInfo);

    // date is strictly before the expiration; no expiration: always.
    bool isActive(Date date) const;

    static AccountSubscription decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const AccountSubscription&, const AccountSubscription&) = default;
};

struct Account {
    using Structure = AccountStructure;
    using KnownUserRole = AccountKnownUserRole;
    using UserRole = ResilientCodableEnum<KnownUserRole>;
    using PlanType = AccountPlanType;

    WorkspaceID workspaceID{""};
    std::optional<AccountUserID> userID;
    std::optional<OrganizationID> organizationID;
    std::optional<std::string> name;
    bool isDeactivated = false;
    Structure structure = Structure::unknown;
    UserRole userRole{KnownUserRole::standardUser};
    PlanType planType{AccountStatusResponseAccountKnownPlanType::free};
    std::optional<AccountSubscription> subscription;
    std::optional<URL> profilePictureURL;
    std::optional<std::string> residencyRegion;
    std::optional<bool> canAccessWithSession;
    std::optional<std::string> ssoConnectionName;
    std::optional<std::map<std::string, EligiblePromotionalCampaign>> eligiblePromotionalCampaigns;
    std::optional<UserSegmentationInfo> userSegmentationInfo;

    // Never fails: unknown roles and plan types are kept, a picture URL
    // that did not parse is left out.
    static Account make(const AccountStatusResponseAccountInfo& accountInfo);

    const WorkspaceID& id() const noexcept { return workspaceID; }
    bool isPersonal() const { return structure == Structure::personal; }
    // An active subscription now, or else a paid plan type.
    bool hasPaidAccess() const;
    bool hasPaidAccess(Date now) const;
    // A workspace with an active subscription on a team or business plan,
    // owned by the user.
    bool ownsActiveTeamOrBusinessWorkspace() const;
    bool ownsActiveTeamOrBusinessWorkspace(Date now) const;

    static Account decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace nvk
