#pragma once
// The sign-in logs and the identity client's trace hook.
//
// authLog() ("auth") takes every message of the sign-in code; auth0Log()
// ("auth0") takes what Auth0Logger writes for the identity client's
// traffic: "Request to <URL>" (info), "Response from <URL>: <status>"
// (info for 2xx, error with the response's URL error otherwise), "Got
// unknown response from <URL>" (info). URLs are written without their
// query ("(nil)" when there is none or it cannot be removed), so codes,
// states and tokens in a query never reach a log; bodies are never read.

#include "nvk/IdentityLogger.h"
#include "nvk/Log.h"

namespace nvk {

const Log& authLog();
const Log& auth0Log();

class Auth0Logger final : public identity::IdentityLogger {
public:
    void trace(const URLRequest& request, const URLSession& session) override;
    void trace(const URLResponse* response, const std::vector<std::uint8_t>& data) override;
    void trace(const URL& url, std::string_view source) override;
    // The URL text of the entries.
    static std::string urlText(const URL* url);
};

}  // namespace nvk
