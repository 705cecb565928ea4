/*
 * Builds the analytics message for a logout and sends it. A logout is described by its type, an
 * optional place in the interface and an optional forced reason, and from these a single newer
 * reason is derived unless the caller supplies one. Two mappings do the deriving, one from the
 * forced reason and one from the location. The first may find no counterpart, the second has an
 * answer for every input.
 */
#include "nvk/LogoutActionAnalytics.h"

#include "nvk/Analytics.h"

namespace nvk {

namespace {

namespace pb = protobuf_analytics_events::v1;

}  // namespace

// Maps a forced reason to its newer counterpart. Several older reasons share one result, so the
// mapping can't be reversed. An empty result means that the caller should leave the newer field
// unset.
std::optional<AccessLogoutReasonV2> logoutReasonV2(AccessForcedLogoutReason reason) {
    switch (reason) {
        case pb::ACCESS_FORCED_LOGOUT_REASON_AUTH_MISMATCH_STATE_ERROR:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_AUTH_MISMATCH_STATE_ERROR;
        case pb::ACCESS_FORCED_LOGOUT_REASON_AUTH_MISMATCH:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_AUTH_MISMATCH;
        case pb::ACCESS_FORCED_LOGOUT_REASON_ACCOUNT_SWITCH_FAILED:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_ACCOUNT_SWITCH_FAILED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_ACCOUNT_DELETED:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_DELETED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_INITIALIZATION_FAILED:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_INITIALIZATION_FAILED;
        // A refresh that failed, a refresh token beyond recovery and an expired token all count as
        // one unintentional refresh failure.
        case pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REFRESH_FAILURE:
        case pb::ACCESS_FORCED_LOGOUT_REASON_IRRECOVERABLY_INVALID_REFRESH_TOKEN:
        case pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_EXPIRED:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_TOKEN_REFRESH_FAILURE;
        // Unlike the refresh failures above, invalidated and revoked tokens are classed as
        // intentional, though still forced by the system.
        case pb::ACCESS_FORCED_LOGOUT_REASON_INVALID_TOKEN:
        case pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_INVALIDATED:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_INVALIDATED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_UNAUTHORIZED_REQUEST:
        case pb::ACCESS_FORCED_LOGOUT_REASON_TOKEN_REVOKED:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_TOKEN_REVOKED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_UNSUPPORTED_ANONYMOUS_LOGIN:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_ANONYMOUS_LOGIN_NOT_SUPPORTED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_SSO_LOGIN_REQUIRED:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_SSO_LOGIN_REQUIRED;
        case pb::ACCESS_FORCED_LOGOUT_REASON_CONVERSATION_FORCE_LOGIN:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_CONVERSATION_FORCE_LOGIN;
        case pb::ACCESS_FORCED_LOGOUT_REASON_ONBOARDING_ERROR:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_SYSTEM_FORCED_ONBOARDING_ERROR;
        case pb::ACCESS_FORCED_LOGOUT_REASON_EXPIRED_SESSION_KEY:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_SYSTEM_FORCED_EXPIRED_SESSION_KEY;
        default:
            // unspecified, the cancelled and waitlist reasons, and numbers
            // the schema does not name.
            return std::nullopt;
    }
}

// Maps the place where the user logged out to a reason. With no location, or one not listed, the
// answer is a manual logout, so the result is never empty. The profile drop-down, for instance,
// takes the default branch.
AccessLogoutReasonV2 logoutReasonV2(std::optional<AccessLogoutActionLocation> location) {
    if (!location) return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT;
    switch (*location) {
        // These places show an account or sign-in error, so the logout counts as unintentional
        // even though the user started it.
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_SSO_CATCH_ALL_MODAL:
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_INVALID_ACCOUNT_MODAL:
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_ERROR_VIEW:
            return pb::ACCESS_LOGOUT_REASON_V2_UNINTENTIONAL_USER_INITIATED_RECOVERABLE_AUTH_ERROR;
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_DELETION_REQUIRED_LOGIN_CONFIRMATION_DIALOG:
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_DELETION_SUCCESS_ALERT:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_DELETED;
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_BACKEND_ENVIRONMENT_CHANGE_ALERT:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_BACKEND_ENVIRONMENT_CHANGE;
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_CONTINUE_CONVERSATION_SIGN_OUT_PROMPT:
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_NO_AUTH_TO_SIGNUP:
        case pb::ACCESS_LOGOUT_ACTION_LOCATION_ACCOUNT_SWITCHER_MENU:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_ACCOUNT_SWITCH;
        default:
            return pb::ACCESS_LOGOUT_REASON_V2_INTENTIONAL_USER_INITIATED_MANUAL_LOGOUT;
    }
}

// Fills only the fields that fit the logout type. An argument that does not fit is dropped without
// an error, but a dropped forced reason can still decide reason_v2 below.
AccessLogoutAction makeLogoutAction(AccessLogoutType type, std::optional<AccessLogoutActionLocation> location,
                                    std::optional<AccessForcedLogoutReason> reason,
                                    std::optional<AccessLogoutReasonV2> reasonV2) {
    AccessLogoutAction message;
    message.set_logout_type(type);
    // Location belongs to user-initiated logouts and reason to system-forced ones, so one message
    // never carries both. The optional fields stay unset otherwise, which readers can tell from a
    // set value.
    if (location && type == pb::ACCESS_LOGOUT_TYPE_USER_INITIATED) message.set_location(*location);
    if (reason && type == pb::ACCESS_LOGOUT_TYPE_SYSTEM_FORCED_LOGOUT) message.set_reason(*reason);
    // The order is the precedence: an explicit newer reason wins, then the forced reason, then the
    // location. With reason TOKEN_EXPIRED and no explicit value, reason_v2 becomes the refresh
    // failure, whatever the location says.
    if (reasonV2) {
        message.set_reason_v2(*reasonV2);
    } else if (reason) {
        // A reason without a counterpart leaves reason_v2 unset. It does not fall through to the
        // location, even for a user-initiated logout.
        if (auto mapped = logoutReasonV2(*reason)) message.set_reason_v2(*mapped);
    } else if (type == pb::ACCESS_LOGOUT_TYPE_USER_INITIATED) {
        // Reached only when neither reason was given. A system-forced logout without reasons gets
        // no reason_v2 at all.
        message.set_reason_v2(logoutReasonV2(location));
    }
    return message;
}

void trackLogoutAction(AccessLogoutType type, std::optional<AccessLogoutActionLocation> location,
                       std::optional<AccessForcedLogoutReason> reason, std::optional<AccessLogoutReasonV2> reasonV2) {
    // The source location is written out by hand with a fixed module and function name, so
    // renaming this function does not change what is reported.
    Analytics::trackProtobufEvent(makeLogoutAction(type, location, reason, reasonV2), {},
                                  SourceLocation("Auth/Auth0Auth", 0, "trackLogoutAction(type:location:reason:reasonV2:)"));
}

}  // namespace nvk
