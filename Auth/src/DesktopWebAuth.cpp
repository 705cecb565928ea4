/*
 * Runs web sign-in through the desktop's default browser using GIO. The agent only launches the
 * page; the result comes back separately, as a redirect URL that handleRedirectDeepLink offers to
 * the sign-in in progress. The agent's callback is therefore called only when the launch fails.
 */
#include "nvk/DesktopWebAuth.h"

#include "nvk/AuthLog.h"
#include "nvk/IdentityErrors.h"

#include <gio/gio.h>

namespace nvk {

namespace {

class DefaultBrowserAgent final : public identity::WebAuthUserAgent {
public:
    DefaultBrowserAgent(URL url, std::function<void(const ErrorPtr&)> callback)
        : url_(std::move(url)), callback_(std::move(callback)) {}

    void start() override {
        GError* error = nullptr;
        // On failure GLib hands over ownership of the error, so its message is copied before it is
        // freed.
        if (!g_app_info_launch_default_for_uri(url_.absoluteString().c_str(), nullptr, &error)) {
            std::string message = "The browser could not be opened";
            if (error && error->message) message += std::string(": ") + error->message;
            if (error) g_error_free(error);
            callback_(std::make_shared<identity::WebAuthError>(identity::WebAuthError::Code::other, message));
        }
    }

    // The page lives in a separate browser process, so the agent has nothing to close.
    void finish(const ErrorPtr&) override {}

private:
    URL url_;
    std::function<void(const ErrorPtr&)> callback_;
};

}  // namespace

identity::WebAuthProvider desktopWebAuthProvider() {
    return [](const URL& url, std::function<void(const ErrorPtr&)> callback) {
        return std::make_shared<DefaultBrowserAgent>(url, std::move(callback));
    };
}

bool handleRedirectDeepLink(const URL& url) {
    using Outcome = identity::WebAuthentication::CallbackOutcome;
    const auto outcome = identity::WebAuthentication::offer(url);
    if (outcome == Outcome::foreignState) {
        // Nothing of the URL is written: it is anyone's text, not the
        // identity service's.
        authLog().error("Ignored a sign-in callback that is not the sign-in's in progress", {},
                        LogCallSite("Auth/DesktopWebAuth", 0, "handleRedirectDeepLink(_:)"));
    }
    // True only when the sign-in took the URL; every other outcome returns false, and a foreign
    // state is logged as well.
    return outcome == Outcome::taken;
}

}  // namespace nvk
