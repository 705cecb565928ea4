/*
 * Checks how a logout is turned into its analytics message. makeLogoutAction takes the logout
 * type, a location, a forced-logout reason and an explicit second-version reason, and decides
 * which of them the message carries. The two logoutReasonV2 overloads supply a second-version
 * reason from either a forced-logout reason or a location, and each has a table of its own here.
 * The first test covers the choice between these sources, the other two the mappings themselves.
 */
#include "nvk/LogoutActionAnalytics.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace logout_action_tests {

namespace pb = protobuf_analytics_events::v1;

// An empty member means that the message must leave the field unset, which differs from a field
// set to its unspecified value.
struct Expected {
    std::optional<AccessLogoutActionLocation> location;
    std::optional<AccessForcedLogoutReason> reason;
    std::optional<AccessLogoutReasonV2> reasonV2;
};

// The input members follow the argument order of makeLogoutAction; expected holds what should be
// left of them in the message.
struct Case {
    std::string name;
    AccessLogoutType type;
    std::optional<AccessLogoutActionLocation> location;
    std::optional<AccessForcedLogoutReason> reason;
    std::optional<AccessLogoutReasonV2> reasonV2;
    Expected expected;
};

TEST(LogoutActionTests, WhichValuesGoIntoTheMessage) {
    // Numbers cast to the enum types stand in for values the mapping has no row for. The message
    // is still expected to carry them unchanged: 7 as the type, and 99 as the location of a
    // user-initiated logout.
    const auto unknownType = static_cast<AccessLogoutType>(7);
    const auto unknownLocation = static_cast<AccessLogoutActionLocation>(99);
    // The type decides which raw inputs are kept: a user-initiated logout keeps its location and
    // drops the reason, a forced one keeps the reason and drops the location, and any other type
    // drops both. The second-version reason is chosen separately. An explicit one wins, as in
    // "unspecified with reasonV2", where the result is TOKEN_REVOKED although INVALID_TOKEN would
    // map to TOKEN_INVALIDATED. Next comes the mapped reason, even when the reason itself is
    // dropped. The location is used last, and just for user-initiated logouts, so "unknown type
    // alone" sets nothing despite its location.
    const std::vector<Case> cases{
        {"account switcher", pb::ACCESS_LOGOUT_TYPE_USER_INITIATED, pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_SWITCHER_MENU,
         std::nullopt, std::nullopt,
         {pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_SWITCHER_MENU, std::nullopt,
          pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_SWITCH}},
        {"manual without location", pb::ACCESS_LOGOUT_TYPE_USER_INITIATED, std::nullopt, std::nullopt, std::nullopt,
         {std::nullopt, std::nullopt, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT}},
        {"unknown location is manual", pb::ACCESS_LOGOUT_TYPE_USER_INITIATED, unknownLocation, std::nullopt,
         std::nullopt, {unknownLocation, std::nullopt, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT}},
        {"user with a reason", pb::ACCESS_LOGOUT_TYPE_USER_INITIATED, std::nullopt,
         pb::ACCESS_FORCED_LOGOUT_REASON_ACCOUNT_DELETED, std::nullopt,
         {std::nullopt, std::nullopt, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_DELETED}},
        {"forced renewal failure", pb::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT,
         pb::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN, pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE,
         std::nullopt,
         {std::nullopt, pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE,
          pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE}},
        {"forced, reason without mapping", pb::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT, std::nullopt,
         pb::ACCESS_FORCED_LOGOUT_REASON_WAITLIST_LOGIN, std::nullopt,
         {std::nullopt, pb::ACCESS_FORCED_LOGOUT_REASON_WAITLIST_LOGIN, std::nullopt}},
        {"forced without reasons", pb::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT, std::nullopt, std::nullopt,
         std::nullopt, {}},
        {"unspecified with reasonV2", pb::ACCESS_LOGOUT_TYPE_UNSPECIFIED,
         pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_SCREENS, pb::ACCESS_FORCED_LOGOUT_REASON_INVALID_TOKEN,
         pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_REVOKED,
         {std::nullopt, std::nullopt, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_REVOKED}},
        {"unknown type with reason", unknownType, pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_SCREENS,
         pb::ACCESS_FORCED_LOGOUT_REASON_INVALID_TOKEN, std::nullopt,
         {std::nullopt, std::nullopt, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_INVALIDATED}},
        {"unknown type alone", unknownType, pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_SCREENS, std::nullopt,
         std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure below, since the assertions are the same for all rows.
        SCOPED_TRACE(c.name);
        const auto message = makeLogoutAction(c.type, c.location, c.reason, c.reasonV2);
        // The type is copied in all cases, including the unspecified and unknown ones.
        EXPECT_EQ(message.logout_type(), c.type);
        // Presence is compared before the value because a protobuf getter returns a default for an
        // unset field, so the value alone could not show that the field was left out.
        EXPECT_EQ(message.has_location(), c.expected.location.has_value());
        // The guard also keeps an empty optional from being dereferenced.
        if (c.expected.location) {
            EXPECT_EQ(message.location(), *c.expected.location);
        }
        EXPECT_EQ(message.has_reason(), c.expected.reason.has_value());
        if (c.expected.reason) {
            EXPECT_EQ(message.reason(), *c.expected.reason);
        }
        // This is where a wrong fallback shows. A forced logout with an unmapped reason must leave
        // the field unset and not fall back to the manual logout that a missing location gives for
        // users.
        EXPECT_EQ(message.has_reason_v2(), c.expected.reasonV2.has_value());
        if (c.expected.reasonV2) {
            EXPECT_EQ(message.reason_v2(), *c.expected.reasonV2);
        }
    }
}

TEST(LogoutActionTests, ReasonTable) {
    // The mapping is many to one. TOKEN_REFRESH_FAILURE, IRRECOVERABLY_INVALID_REFRESH_TOKEN and
    // TOKEN_EXPIRED all become the refresh failure; INVALID_TOKEN joins TOKEN_INVALIDATED, and
    // UNAUTHORIZED_REQUEST joins TOKEN_REVOKED. The result also says who began the logout and
    // whether it was intended, so close neighbours can differ: AUTH_MISMATCH counts as
    // user-initiated, AUTH_MISMATCH_STATE_ERROR as system-forced. The rows with no result, 77
    // among them, must stay empty so that the caller can tell "no mapping" from a real reason.
    const std::vector<std::pair<AccessForcedLogoutReason, std::optional<AccessLogoutReasonV2>>> table{
        {pb::ACCESS_FORCED_LOGOUT_REASON_AUTH_MISMATCH_STATE_ERROR,
         pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_AUTH_MISMATCH_STATE_ERROR},
        {pb::ACCESS_FORCED_LOGOUT_REASON_AUTH_MISMATCH, pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_AUTH_MISMATCH},
        {pb::ACCESS_FORCED_LOGOUT_REASON_ACCOUNT_SWITCH_FAILED,
         pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_ACCOUNT_SWITCH_FAILED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_ACCOUNT_DELETED, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_DELETED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_INITIALIZATION_FAILED,
         pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_INITIALIZATION_FAILED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE,
         pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE},
        {pb::ACCESS_FORCED_LOGOUT_REASON_IRRECOVERABLY_INVALID_REFRESH_TOKEN,
         pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE},
        {pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_EXPIRED, pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE},
        {pb::ACCESS_FORCED_LOGOUT_REASON_INVALID_TOKEN, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_INVALIDATED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_INVALIDATED,
         pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_INVALIDATED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_UNAUTHORIZED_REQUEST, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_REVOKED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REVOKED, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_REVOKED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_UNSUPPORTED_ANONYMOUS_LOGIN,
         pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_ANONYMOUS_LOGIN_NOT_SUPPORTED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_SSO_LOGIN_REQUIRED, pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_SSO_LOGIN_REQUIRED},
        {pb::ACCESS_FORCED_LOGOUT_REASON_CONVERSATION_FORCE_LOGIN,
         pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_CONVERSATION_FORCE_LOGIN},
        {pb::ACCESS_FORCED_LOGOUT_REASON_ONBOARDING_ERROR, pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_ONBOARDING_ERROR},
        {pb::ACCESS_FORCED_LOGOUT_REASON_EXPIRED_SESSION_KEY,
         pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_EXPIRED_SESSION_KEY},
        {pb::ACCESS_FORCED_LOGOUT_REASON_UNSPECIFIED, std::nullopt},
        {pb::ACCESS_FORCED_LOGOUT_REASON_FINISH_ACCOUNT_CANCELLED, std::nullopt},
        {pb::ACCESS_FORCED_LOGOUT_REASON_VERIFY_EMAIL_CANCELLED, std::nullopt},
        {pb::ACCESS_FORCED_LOGOUT_REASON_WAITLIST_CANCELLED, std::nullopt},
        {pb::ACCESS_FORCED_LOGOUT_REASON_WAITLIST_LOGIN, std::nullopt},
        {static_cast<AccessForcedLogoutReason>(77), std::nullopt},
    };
    // The element type of the table selects the overload for reasons; streaming the reason
    // identifies the failing row.
    for (const auto& [reason, expected] : table) EXPECT_EQ(logoutReasonV2(reason), expected) << reason;
}

TEST(LogoutActionTests, LocationTable) {
    // Short names for the five results a location can give, to keep the table readable.
    const auto manual = pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT;
    const auto recoverable = pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_RECOVERABLE_AUTH_ERROR;
    const auto deleted = pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_DELETED;
    const auto environment = pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_BACKEND_ENVIRONMENT_CHANGE;
    const auto switched = pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_SWITCH;
    // Unlike reasons, each location here has a result. Ordinary screens and the unspecified
    // location count as a manual logout, the error views as a recoverable auth error, and the two
    // deletion dialogs as a deleted account. NO_AUTH_TO_SIGNUP and the continue-conversation
    // prompt are grouped with the account switcher.
    const std::vector<std::pair<AccessLogoutActionLocation, AccessLogoutReasonV2>> table{
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_UNSPECIFIED, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_PROFILE_DROP_DOWN, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_MODAL_LOG_OUT_ALL, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_MODAL_LOG_OUT_THIS_DEVICE, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_QUIET_HOURS_BLOCK_MODAL, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_DISALLOWED_BUILD_MODAL, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_ONBOARDING_FLOW, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_SETTINGS_SCREENS, manual},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_SSO_CATCH_ALL_MODAL, recoverable},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_INVALID_ACCOUNT_MODAL, recoverable},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_ERROR_VIEW, recoverable},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_DELETION_REQUIRED_LOGIN_CONFIRMATION_DIALOG, deleted},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_DELETION_SUCCESS_ALERT, deleted},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_BACKEND_ENVIRONMENT_CHANGE_ALERT, environment},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_CONTINUE_CONVERSATION_SIGN_OUT_PROMPT, switched},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_NO_AUTH_TO_SIGNUP, switched},
        {pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_SWITCHER_MENU, switched},
    };
    // Here the element type selects the overload for locations.
    for (const auto& [location, expected] : table) EXPECT_EQ(logoutReasonV2(location), expected) << location;
    // No location at all is treated like an ordinary screen. The row "manual without location" in
    // the first test depends on this result.
    EXPECT_EQ(logoutReasonV2(std::nullopt), manual);
}

}  // namespace logout_action_tests
