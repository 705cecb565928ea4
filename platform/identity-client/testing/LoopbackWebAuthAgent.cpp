/*
 * Plays the browser's part in a sign-in without showing a page: a thread requests the authorize
 * URL once, reads the Location header of the answer and passes that address to
 * WebAuthentication::resume(). The stored callback carries just the outcomes without a usable
 * redirect: a cancel, a failed load, an answer without a Location, or an address that no sign-in
 * took. When resume() takes the address, the agent itself reports nothing more.
 */
#include "LoopbackWebAuthAgent.h"

#include "LoopbackHTTPSServer.h"
#include "nvk/BlockingWait.h"
#include "nvk/IdentityErrors.h"
#include "nvk/URLResponse.h"
#include "nvk/URLSession.h"

#include <thread>

namespace nvk::test {

namespace {

class LoopbackAgent final : public identity::WebAuthUserAgent {
public:
    LoopbackAgent(URL url, std::function<void(const ErrorPtr&)> callback, LoopbackWebAuthOptions options)
        : url_(std::move(url)), callback_(std::move(callback)), options_(std::move(options)) {}

    // The last reference can go away on the agent's own thread, where join() would make the thread
    // wait for itself; there it is detached. Elsewhere the destructor blocks until the run has
    // ended. An agent that was not started has nothing to join.
    ~LoopbackAgent() override {
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    void start() override {
        // Captures copies, not this, so that a detached run can go on after the members are
        // destroyed.
        thread_ = std::thread([url = url_, callback = callback_, options = options_] {
            if (options.cancels) {
                callback(std::make_shared<identity::WebAuthError>(identity::WebAuthError::Code::userCancelled,
                                                                  "The user closed the page."));
                return;
            }
            auto configuration = URLSessionConfiguration::defaultConfiguration();
            configuration.extraCertificateAuthorityFile = LoopbackHTTPSServer::authorityFile();
            auto session = URLSession::make(configuration);
            URLRequest request(url);
            request.followsRedirects = false;
            ErrorPtr failure;
            std::string location;
            // An exception that left the thread's function would end the process, so a failed load
            // becomes an error for the callback.
            try {
                auto result = blockingWait(session->data(request));
                const auto* http = result.response ? result.response->asHTTP() : nullptr;
                if (http) location = http->value("Location").value_or("");
            } catch (...) {
                failure = toError(std::current_exception());
            }
            if (!failure && location.empty()) {
                failure = std::make_shared<identity::WebAuthError>(identity::WebAuthError::Code::other,
                                                                   "The authorize page did not redirect.");
            }
            if (failure) return callback(failure);
            if (options.rewriteCallback) location = options.rewriteCallback(location);
            if (options.beforeCallback) options.beforeCallback(location);
            auto callbackURL = URL::parse(location);
            if (!callbackURL || !identity::WebAuthentication::resume(*callbackURL)) {
                callback(std::make_shared<identity::WebAuthError>(identity::WebAuthError::Code::other,
                                                                  "No sign-in took the callback."));
            }
        });
    }

    void finish(const ErrorPtr&) override {}

private:
    URL url_;
    std::function<void(const ErrorPtr&)> callback_;
    LoopbackWebAuthOptions options_;
    std::thread thread_;
};

}  // namespace

identity::WebAuthProvider loopbackWebAuthProvider(LoopbackWebAuthOptions options) {
    return [options](const URL& url, std::function<void(const ErrorPtr&)> callback) {
        return std::make_shared<LoopbackAgent>(url, std::move(callback), options);
    };
}

}  // namespace nvk::test
