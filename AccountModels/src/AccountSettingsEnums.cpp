/*
 * Ties enum cases to their wire strings in constant tables and answers lookups in both directions
 * from the same table, so the two cannot disagree. Going to a string, the overload is picked by
 * the enum argument. Going from a string, it is picked by an empty type_identity tag, since the
 * text alone cannot say which enum is wanted.
 */
#include "AccountModelsEnums.h"
#include "nvk/AccountSettingsResponse.h"
#include "nvk/UpsellPlan.h"

namespace nvk {

using account_models::caseIn;
using account_models::RawValueTable;
using account_models::rawValueIn;

namespace {

// A new case needs a row here and a larger count in the table type. The last case cannot be
// spelled like its string, because default is a C++ keyword.
constexpr RawValueTable<KnownModelPlatform, 6> kModelPlatforms{{
    {KnownModelPlatform::web, "web"},
    {KnownModelPlatform::iosApp, "iosApp"},
    {KnownModelPlatform::androidApp, "androidApp"},
    {KnownModelPlatform::macosApp, "macosApp"},
    {KnownModelPlatform::windowsApp, "windowsApp"},
    {KnownModelPlatform::defaultPlatform, "default"},
}};

// The first case is named automatic because auto is a keyword; its wire string is still "auto".
constexpr RawValueTable<KnownModelLane, 5> kModelLanes{{
    {KnownModelLane::automatic, "auto"},
    {KnownModelLane::instant, "instant"},
    {KnownModelLane::thinking, "thinking"},
    {KnownModelLane::thinkingMini, "thinkingMini"},
    {KnownModelLane::pro, "pro"},
}};

// These strings are dotted identifiers that cannot be derived from the case names, so a renamed
// case must keep its row's text.
constexpr RawValueTable<KnownAccountRestriction, 3> kRestrictions{{
    {KnownAccountRestriction::copyPasteDisabled, "quorrel.workspace.mdm.disable_copy_paste"},
    {KnownAccountRestriction::fileUploadDisabled, "quorrel.workspace.mdm.disable_file_transfer.upload"},
    {KnownAccountRestriction::fileDownloadDisabled, "quorrel.workspace.mdm.disable_file_transfer.download"},
}};

constexpr RawValueTable<KnownDataUsagePermission, 2> kDataUsagePermissions{{
    {KnownDataUsagePermission::permitted, "permitted"},
    {KnownDataUsagePermission::disallowed, "disallowed"},
}};

constexpr RawValueTable<UpsellPlan, 3> kUpsellPlans{{
    {UpsellPlan::go, "go"},
    {UpsellPlan::plus, "plus"},
    {UpsellPlan::pro, "pro"},
}};

}  // namespace

std::string_view accountEnumRawValue(KnownModelPlatform value) { return rawValueIn(kModelPlatforms, value); }
std::string_view accountEnumRawValue(KnownModelLane value) { return rawValueIn(kModelLanes, value); }
std::string_view accountEnumRawValue(KnownAccountRestriction value) { return rawValueIn(kRestrictions, value); }
std::string_view accountEnumRawValue(KnownDataUsagePermission value) { return rawValueIn(kDataUsagePermissions, value); }
std::string_view accountEnumRawValue(UpsellPlan value) { return rawValueIn(kUpsellPlans, value); }

// The tag parameter is unnamed because just its type matters. For example, "pro" gives
// KnownModelLane::pro under one tag and UpsellPlan::pro under another, while this overload has no
// row for it.
std::optional<KnownModelPlatform> accountEnumFromRawValue(std::type_identity<KnownModelPlatform>, std::string_view raw) {
    return caseIn(kModelPlatforms, raw);
}
std::optional<KnownModelLane> accountEnumFromRawValue(std::type_identity<KnownModelLane>, std::string_view raw) {
    return caseIn(kModelLanes, raw);
}
std::optional<KnownAccountRestriction> accountEnumFromRawValue(std::type_identity<KnownAccountRestriction>,
                                                               std::string_view raw) {
    return caseIn(kRestrictions, raw);
}
std::optional<KnownDataUsagePermission> accountEnumFromRawValue(std::type_identity<KnownDataUsagePermission>,
                                                                std::string_view raw) {
    return caseIn(kDataUsagePermissions, raw);
}
std::optional<UpsellPlan> accountEnumFromRawValue(std::type_identity<UpsellPlan>, std::string_view raw) {
    return caseIn(kUpsellPlans, raw);
}

}  // namespace nvk
