/*
 * Maps the enums of the account status response to their wire strings and back, one table per
 * enum. Structure, platform and plan are also coded as single strings with a fallback case, so a
 * string the table lacks does not fail the response around it. The price is that encoding such a
 * value writes the fallback's string, not the text that was received. For features and plan types
 * the tables also supply the lists of known cases.
 */
#include "AccountModelsEnums.h"
#include "nvk/AccountStatusResponse.h"

namespace nvk {

using account_models::caseIn;
using account_models::RawValueTable;
using account_models::rawValueIn;

namespace {

using Feature = KnownAccountStatusResponseFeature;
using Platform = AccountStatusResponsePlatform;
using Plan = AccountStatusResponseEntitlementSubscriptionPlan;
using Structure = AccountStatusResponseAccountStructure;
using Role = AccountStatusResponseAccountKnownUserRole;
using PlanType = AccountStatusResponseAccountKnownPlanType;

// Some strings differ from their case names, such as "molbin_available" for voiceAvailable and
// "torvanel_available" for memoryAvailable, so they must not be derived from the names. The row
// order is also the order in which the list of known features is returned.
constexpr RawValueTable<Feature, 14> kFeatures{{
    {Feature::appPairing, "app_pairing"},
    {Feature::disableUpgradeUI, "disable_upgrade_ui"},
    {Feature::selvoKillswitch, "selvo_killswitch"},
    {Feature::disableModelUpsell, "disable_model_upsell"},
    {Feature::voiceAvailable, "molbin_available"},
    {Feature::voiceTextUpload, "voice_text_upload"},
    {Feature::voiceImageUpload, "voice_image_upload"},
    {Feature::voiceFileUpload, "voice_file_upload"},
    {Feature::voiceLiveCamera, "voice_live_camera"},
    {Feature::voiceScreenSharing, "voice_screen_sharing"},
    {Feature::memoryAvailable, "torvanel_available"},
    {Feature::searchTool, "search_tool"},
    {Feature::veskAvailable, "vesk_available"},
    {Feature::quellbarn, "quellbarn"},
}};

// The fallback case needs a row of its own so that a value decoded as unsupported can be encoded
// again.
constexpr RawValueTable<Platform, 7> kPlatforms{{
    {Platform::iOSChat, "quorrel_mobile_ios"},
    {Platform::iOSLirn, "lirn_mobile_ios"},
    {Platform::iOSChatWebView, "quorrel_mobile_ios_web_view"},
    {Platform::web, "quorrel_web"},
    {Platform::gratis, "quorrel_gratis_recepient"},
    {Platform::notPurchased, "quorrel_not_purchased"},
    {Platform::unsupported, "unsupported"},
}};

// Near-identical strings name different cases: "quorrelpro" is pro, while "quorrelproplan" is
// deprecatedPro. Likewise "quorrelprofreeplan" is deprecatedProFree, and the same text with the
// suffix "_with_expiration" is proFreeWithExpiration.
constexpr RawValueTable<Plan, 15> kPlans{{
    {Plan::guest, "quorrelguestplan"},
    {Plan::free, "quorrelfreeplan"},
    {Plan::go, "quorrelgoplan"},
    {Plan::plus, "quorrelplusplan"},
    {Plan::pro, "quorrelpro"},
    {Plan::plusFree, "quorrelplusfreeplan"},
    {Plan::proFreeWithExpiration, "quorrelprofreeplan_with_expiration"},
    {Plan::plusFreeWithExpiration, "quorrelplusfreeplan_with_expiration"},
    {Plan::freeWorkspace, "quorrelfreeworkspaceplan"},
    {Plan::team, "quorrelteamplan"},
    {Plan::business, "quorrelbusiness_seat_usage"},
    {Plan::k12, "quorrelk12plan"},
    {Plan::unsupported, "unsupported"},
    {Plan::deprecatedPro, "quorrelproplan"},
    {Plan::deprecatedProFree, "quorrelprofreeplan"},
}};

constexpr RawValueTable<Structure, 3> kStructures{{
    {Structure::personal, "personal"},
    {Structure::workspace, "workspace"},
    {Structure::unknown, "unknown"},
}};

constexpr RawValueTable<Role, 3> kRoles{{
    {Role::accountOwner, "account-owner"},
    {Role::accountAdmin, "account-admin"},
    {Role::standardUser, "standard-user"},
}};

// The strings "edu" and "education" are two separate cases, so code that treats them alike must
// test for both.
constexpr RawValueTable<PlanType, 13> kPlanTypes{{
    {PlanType::guest, "guest"},
    {PlanType::free, "free"},
    {PlanType::go, "go"},
    {PlanType::plus, "plus"},
    {PlanType::pro, "pro"},
    {PlanType::freeWorkspace, "free_workspace"},
    {PlanType::team, "team"},
    {PlanType::enterprise, "enterprise"},
    {PlanType::business, "business"},
    {PlanType::healthcare, "hc"},
    {PlanType::edu, "edu"},
    {PlanType::education, "education"},
    {PlanType::k12, "k12"},
}};

// Copies the case half of each row in table order. The array size comes from the table, so no row
// is dropped and no slot is left over.
template <class E, std::size_t N>
std::array<E, N> casesOf(const RawValueTable<E, N>& table) {
    std::array<E, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = table[i].first;
    return cases;
}

// A string, and the fallback case for one the table does not hold.
template <class E, std::size_t N>
E decodeWithFallback(Decoder& decoder, const RawValueTable<E, N>& table, E fallback) {
    // The fallback covers just a string without a row. An exception thrown while reading the
    // string is not caught here and reaches the caller.
    return caseIn(table, decoder.singleValueContainer().decodeString()).value_or(fallback);
}

}  // namespace

std::string_view accountEnumRawValue(Feature value) { return rawValueIn(kFeatures, value); }
std::string_view accountEnumRawValue(Platform value) { return rawValueIn(kPlatforms, value); }
std::string_view accountEnumRawValue(Plan value) { return rawValueIn(kPlans, value); }
std::string_view accountEnumRawValue(Structure value) { return rawValueIn(kStructures, value); }
std::string_view accountEnumRawValue(Role value) { return rawValueIn(kRoles, value); }
std::string_view accountEnumRawValue(PlanType value) { return rawValueIn(kPlanTypes, value); }

std::optional<Feature> accountEnumFromRawValue(std::type_identity<Feature>, std::string_view raw) {
    return caseIn(kFeatures, raw);
}
std::optional<Platform> accountEnumFromRawValue(std::type_identity<Platform>, std::string_view raw) {
    return caseIn(kPlatforms, raw);
}
std::optional<Plan> accountEnumFromRawValue(std::type_identity<Plan>, std::string_view raw) { return caseIn(kPlans, raw); }
std::optional<Structure> accountEnumFromRawValue(std::type_identity<Structure>, std::string_view raw) {
    return caseIn(kStructures, raw);
}
// Roles have no fallback in this file, so the caller receives the empty optional for an unknown
// string and must handle it. The same holds for features and plan types.
std::optional<Role> accountEnumFromRawValue(std::type_identity<Role>, std::string_view raw) { return caseIn(kRoles, raw); }
std::optional<PlanType> accountEnumFromRawValue(std::type_identity<PlanType>, std::string_view raw) {
    return caseIn(kPlanTypes, raw);
}

const std::array<PlanType, 13>& allKnownPlanTypes() {
    // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe,
    // and the returned reference stays valid until static objects are destroyed. The 13 in the
    // return type must equal the table's row count, or the return does not compile.
    static const auto cases = casesOf(kPlanTypes);
    return cases;
}
const std::array<Feature, 14>& allKnownAccountStatusResponseFeatures() {
    static const auto cases = casesOf(kFeatures);
    return cases;
}

// For example, "school" has no row and becomes Structure::unknown; encoding that value then writes
// "unknown".
Structure CodingTraits<Structure>::decode(Decoder& decoder) {
    return decodeWithFallback(decoder, kStructures, Structure::unknown);
}
// The lookup returns a view, so an owning string is made for the encoder.
void CodingTraits<Structure>::encode(Structure value, Encoder& encoder) {
    encoder.singleValueContainer().encode(std::string(accountEnumRawValue(value)));
}
Platform CodingTraits<Platform>::decode(Decoder& decoder) {
    return decodeWithFallback(decoder, kPlatforms, Platform::unsupported);
}
void CodingTraits<Platform>::encode(Platform value, Encoder& encoder) {
    encoder.singleValueContainer().encode(std::string(accountEnumRawValue(value)));
}
// A plan string without a row becomes Plan::unsupported, so code that switches on the plan must
// handle that case as well as the named plans.
Plan CodingTraits<Plan>::decode(Decoder& decoder) { return decodeWithFallback(decoder, kPlans, Plan::unsupported); }
void CodingTraits<Plan>::encode(Plan value, Encoder& encoder) {
    encoder.singleValueContainer().encode(std::string(accountEnumRawValue(value)));
}

}  // namespace nvk
