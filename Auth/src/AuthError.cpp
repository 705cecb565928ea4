/*
 * Gives each sign-in event a raw and a display string, turns a raw string back into its event, and
 * sorts a failed token renewal into a kind. The event functions share one table indexed by the
 * enumerator's value. The renewal check works from the error's type to its status and then its
 * code, and anything it does not recognise ends as other.
 */
#include "nvk/AuthError.h"

#include "nvk/AuthConstants.h"
#include "nvk/IdentityErrors.h"

namespace nvk {

namespace {

struct AuthEventText {
    std::string_view raw;
    std::string_view display;
};

// Rows are reached by position, not by search, so a row must sit at the index equal to its event's
// value. A new event needs a row here too, or the lookup reads past the end.
constexpr std::array<AuthEventText, 8> kAuthEventTexts{{
    {"login_attempt", "Login Attempt"},
    {"login_success", "Login Success"},
    {"login_failure", "Login Failure"},
    {"login_cancelled", "Login Cancelled"},
    {"logout", "Logout"},
    {"sia_authorized", "Sign in With Apple Authorized"},
    {"sia_keychain", "Sign in With Apple iCloud Keychain"},
    {"sia_error", "Sign in With Apple Error"},
}};

}  // namespace

const AuthError* asAuthError(const Error& error) { return error.as<AuthError>(); }

std::string_view rawValue(AuthEvent event) { return kAuthEventTexts[static_cast<std::size_t>(event)].raw; }
std::string_view displayName(AuthEvent event) { return kAuthEventTexts[static_cast<std::size_t>(event)].display; }

std::optional<AuthEvent> authEventFromRawValue(std::string_view raw) {
    for (auto event : kAllAuthEvents) {
        if (rawValue(event) == raw) return event;
    }
    return std::nullopt;
}

RenewalErrorKind renewalErrorKind(const Error& error) {
    const auto* authentication = dynamic_cast<const identity::AuthenticationError*>(&error);
    if (!authentication) {
        if (const auto* manager = dynamic_cast<const identity::CredentialsManagerError*>(&error)) {
            // Only one level of wrapping is opened. A cause that is null or of another type leaves
            // the pointer null, which the next check turns into other.
            authentication = dynamic_cast<const identity::AuthenticationError*>(manager->cause().get());
        }
    }
    if (!authentication || authentication->statusCode() != 401) return RenewalErrorKind::other;
    const auto code = authentication->infoText({"error", "code"});
    if (code && Constants::Auth::refreshTokenFailureCodes().count(*code)) return RenewalErrorKind::refreshTokenInvalid;
    // Both sides may be absent here: an empty optional never equals the text, so a 401 without a
    // usable code ends as other.
    const auto compared = code ? code : authentication->infoText({"error"});
    return compared == "mfa_required" ? RenewalErrorKind::mfaRequired : RenewalErrorKind::other;
}

void throwAuthError(AuthError::Case kind) { throw TypedError<AuthError>(AuthError::plain(kind)); }

}  // namespace nvk
