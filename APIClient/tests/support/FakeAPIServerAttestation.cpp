// The attestation and sign-in routes of the fake API service.

#include "FakeAPIServer.h"

#include <httplib.h>
#include "nvk/JSON.h"

#include <set>

namespace nvk::test {

// State shared by the attestation routes and the test's accessors, guarded by its own mutex,
// separate from the one for scripts. issued numbers the cookies of both check routes, while
// accepted holds only values from the device check.
struct FakeAPIServer::Attestation {
    mutable std::mutex mutex;
    DeviceCheckAnswer deviceCheck;
    DeviceCheckAnswer preauth;
    int issued = 0;
    std::set<std::string> accepted;
    int tokenVersion = 1;
    int grants = 0;
    std::vector<std::string> journal;
    std::map<std::string, std::vector<std::string>> bodies;

    // Takes no lock itself: callers already hold mutex, which isn't recursive.
    std::string token() const { return "access-" + std::to_string(tokenVersion); }
};

namespace fake_api_server_attestation {

// Walks the "name=value" pairs between semicolons and returns the first match, or "" when there is
// none. For "a=1; _devicecheck=dc-3" the second pair loses its leading space and yields "dc-3".
std::string cookieValue(const httplib::Request& request, const std::string& name) {
    const auto header = request.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        auto end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        auto pair = header.substr(start, end - start);
        while (!pair.empty() && pair.front() == ' ') pair.erase(pair.begin());
        // The match must begin at position 0: "_preauth_devicecheck=" also contains
        // "_devicecheck=", and a search anywhere in the pair would confuse the two.
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

bool hasDeviceToken(const std::string& body, bool needsDeviceID) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next check.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return false;
    const auto token = json.find("device_token");
    if (token == json.end() || !token->is_string() || token->get<std::string>().empty()) return false;
    // contains() must come first, because operator[] on a const object requires the key to exist.
    return !needsDeviceID || (json.contains("device_id") && json["device_id"].is_string());
}

}  // namespace fake_api_server_attestation

// Attestation is complete only in this file, so it is created here; the shared pointer remembers
// how to delete it, which lets other files destroy the server.
std::shared_ptr<FakeAPIServer::Attestation> FakeAPIServer::makeAttestation() { return std::make_shared<Attestation>(); }

void FakeAPIServer::addAttestationRoutes(httplib::Server& server) {
    namespace helpers = fake_api_server_attestation;
    // Handlers hold their own reference to the state instead of capturing this.
    auto state = attestation_;
    // Locks and releases the mutex itself, so handlers must call it before taking their own lock
    // or they would deadlock. Refused requests are recorded too.
    auto record = [state](const httplib::Request& request) {
        std::lock_guard lock(state->mutex);
        state->journal.push_back(request.method + " " + request.path);
        state->bodies[request.path].push_back(request.body);
    };
    auto refresh = [state, record](const char* cookieName, bool preauth) {
        return [state, record, cookieName, preauth](const httplib::Request& request, httplib::Response& response) {
            record(request);
            if (!helpers::hasDeviceToken(request.body, preauth)) {
                response.status = 400;
                response.set_content(R"({"detail":"no device token"})", "application/json");
                return;
            }
            // Held until the response is filled, since answer refers to shared state that the
            // setters may replace.
            std::lock_guard lock(state->mutex);
            const auto& answer = preauth ? state->preauth : state->deviceCheck;
            response.status = answer.status;
            // The cookie depends on the flag and the status, not on what the body says.
            if (answer.setsCookie && answer.status == 200) {
                // The counter is shared, so a device check followed by a preauth check issues
                // "dc-1" and then "pre-2".
                const auto value = std::string(preauth ? "pre-" : "dc-") + std::to_string(++state->issued);
                if (!preauth) state->accepted.insert(value);
                // Max-Age matters only to the client: the server keeps accepting a value until it
                // is revoked, even after that age.
                response.set_header("Set-Cookie", std::string(cookieName) + "=" + value +
                                                      "; Max-Age=" + std::to_string(answer.cookieMaxAge) +
                                                      "; Path=/; Secure; HttpOnly");
            }
            response.set_content(answer.body, "application/json");
        };
    };
    server.Post("/backend-api/devicecheck", refresh("_devicecheck", false));
    server.Post("/backend-api/preauth_devicecheck", refresh("_preauth_devicecheck", true));

    auto guarded = [state, record](const httplib::Request& request, httplib::Response& response) {
        record(request);
        std::lock_guard lock(state->mutex);
        // The token is checked before the cookie, so a request lacking both gets 401, not 403.
        if (request.get_header_value("Authorization") != "Bearer " + state->token()) {
            response.status = 401;
            response.set_content(R"({"detail":{"message":"Token expired","code":"token_expired"}})", "application/json");
            return;
        }
        if (state->accepted.count(helpers::cookieValue(request, "_devicecheck")) == 0) {
            response.status = 403;
            response.set_content(R"({"cf_details":"Device check required","type":"dc"})", "application/json");
            return;
        }
        // 1 KiB, like a typical small API answer.
        static const std::string body = R"({"ok":true,"pad":")" + std::string(1004, 'a') + R"("})";
        // The size adds up as 18 characters before the padding, 1004 of padding and 2 to close:
        // 1024.
        response.set_content(body, "application/json");
    };
    server.Get("/backend-api/guarded/.*", guarded);
    server.Post("/backend-api/guarded/.*", guarded);

    server.Post("/oauth/refresh_grant", [state, record](const httplib::Request& request, httplib::Response& response) {
        record(request);
        std::lock_guard lock(state->mutex);
        ++state->grants;
        // Raising the version invalidates the previous token at once: the first grant returns
        // "access-2", and "access-1" gets 401 from then on.
        ++state->tokenVersion;
        response.set_content(state->token(), "text/plain");
    });
}

void FakeAPIServer::setDeviceCheckAnswer(DeviceCheckAnswer answer) {
    std::lock_guard lock(attestation_->mutex);
    attestation_->deviceCheck = std::move(answer);
}

void FakeAPIServer::setPreauthAnswer(DeviceCheckAnswer answer) {
    std::lock_guard lock(attestation_->mutex);
    attestation_->preauth = std::move(answer);
}

void FakeAPIServer::revokeDeviceCheckCookies() {
    std::lock_guard lock(attestation_->mutex);
    // issued is not reset, so a later check can't hand out a revoked value again: after "dc-2"
    // comes "dc-3".
    attestation_->accepted.clear();
}

std::string FakeAPIServer::accessToken() const {
    std::lock_guard lock(attestation_->mutex);
    return attestation_->token();
}

int FakeAPIServer::grantCount() const {
    std::lock_guard lock(attestation_->mutex);
    return attestation_->grants;
}

std::vector<std::string> FakeAPIServer::bodies(const std::string& path) const {
    std::lock_guard lock(attestation_->mutex);
    const auto found = attestation_->bodies.find(path);
    return found == attestation_->bodies.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> FakeAPIServer::attestationJournal() const {
    std::lock_guard lock(attestation_->mutex);
    return attestation_->journal;
}

int FakeAPIServer::count(const std::string& journalEntryPrefix) const {
    std::lock_guard lock(attestation_->mutex);
    int matching = 0;
    for (const auto& entry : attestation_->journal) {
        // Matches prefixes only, so "GET /backend-api/guarded/a" also counts a request to
        // "/backend-api/guarded/ab".
        if (entry.rfind(journalEntryPrefix, 0) == 0) ++matching;
    }
    return matching;
}

}  // namespace nvk::test
