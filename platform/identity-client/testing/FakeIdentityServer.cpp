/*
 * Plays an identity service over loopback HTTPS for tests, with authorize, token, revoke and key
 * set routes. An authorize request stores a grant under a fresh code, the token route redeems it
 * for signed tokens, and refresh tokens then rotate within families. The handlers and the
 * test-facing methods meet in one State behind a mutex: setters change how later requests are
 * answered, and getters return copies of what was recorded. Token answers can also be held back,
 * before or after the grant is processed, to let tests act in between.
 */
#include "FakeIdentityServer.h"

#include "nvk/IdentityCrypto.h"

#include <cjose/cjose.h>
#include <httplib.h>
#include "nvk/JSON.h"

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>

namespace nvk::test {

namespace {

constexpr const char* kKeyID = "fake-key-1";

// Signing keys are made once per process: RSA key generation is the
// slowest thing this fake does.
struct SigningKey {
    cjose_jwk_t* key = nullptr;
    // Throws when the key cannot be made or named, as no later answer could be signed without it.
    explicit SigningKey(const char* kid) {
        static const std::uint8_t exponent[] = {0x01, 0x00, 0x01};
        cjose_err err{};
        key = cjose_jwk_create_RSA_random(2048, exponent, sizeof exponent, &err);
        if (!key || !cjose_jwk_set_kid(key, kid, std::strlen(kid), &err)) throw std::runtime_error("RSA key");
    }
};

const SigningKey& serviceKey() {
    // A function-local static is initialised once even when threads race for it, and the key is
    // never freed, so handlers can use it until the process ends.
    static const auto* key = new SigningKey(kKeyID);
    return *key;
}
// Same key identifier, different key: a forged signature.
const SigningKey& unknownKey() {
    // As the name matches the published key, a client's key lookup succeeds and the fault shows
    // only when the signature is verified.
    static const auto* key = new SigningKey(kKeyID);
    return *key;
}

std::string signWith(const SigningKey& key, const nlohmann::json& claims,
                     const nlohmann::json& extraHeader = nlohmann::json::object()) {
    cjose_err err{};
    cjose_header_t* header = cjose_header_new(&err);
    cjose_header_set(header, CJOSE_HDR_ALG, CJOSE_HDR_ALG_RS256, &err);
    cjose_header_set(header, CJOSE_HDR_KID, kKeyID, &err);
    cjose_header_set(header, "typ", "JWT", &err);
    // Applied last, so a test can add a member such as "crit" or replace "alg" or "kid". Values go
    // in as raw JSON, which keeps arrays and numbers as they are.
    for (const auto& [name, value] : extraHeader.items()) {
        cjose_header_set_raw(header, name.c_str(), value.dump().c_str(), &err);
    }
    const auto payload = claims.dump();
    cjose_jws_t* jws = cjose_jws_sign(key.key, header, reinterpret_cast<const std::uint8_t*>(payload.data()),
                                      payload.size(), &err);
    // The signed object holds its own reference to the header, so this one can go even when
    // signing failed.
    cjose_header_release(header);
    if (!jws) throw std::runtime_error("JWS sign");
    const char* compact = nullptr;
    cjose_jws_export(jws, &compact, &err);
    // The exported text belongs to the signed object and has to be copied before that is released.
    std::string token = compact ? compact : "";
    cjose_jws_release(jws);
    return token;
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Applies a patch one level deep: null removes a member and anything else replaces it whole.
// {"nonce": null, "exp": 0} drops the nonce and sets the expiry to 0.
void merge(nlohmann::json& target, const nlohmann::json& patch) {
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it->is_null()) {
            target.erase(it.key());
        } else {
            target[it.key()] = *it;
        }
    }
}

void answerJSON(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// Reads a token or revoke body as JSON or as a form, by its content type. JSON members that are
// not text are left out, and a body that does not parse gives an empty map, which then fails as an
// unknown client at the token route.
std::map<std::string, std::string> parameters(const httplib::Request& request) {
    std::map<std::string, std::string> result;
    if (request.get_header_value("Content-Type").find("application/json") != std::string::npos) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object()) {
            for (auto it = body.begin(); it != body.end(); ++it) {
                if (it->is_string()) result[it.key()] = it->get<std::string>();
            }
        }
    } else {
        httplib::Params params;
        httplib::detail::parse_query_text(request.body, params);
        // For a repeated name, the last value read stays.
        for (auto& [name, value] : params) result[name] = value;
    }
    return result;
}

}  // namespace

struct FakeIdentityServer::State {
    std::string clientID;
    std::string issuer;
    // Guards the members below against the server's handler threads and the test's own thread.
    mutable std::mutex mutex;

    // What the authorize request asked for, kept until its code is redeemed so that the token
    // request can be checked against it.
    struct Grant {
        std::string challenge;
        std::string redirectURI;
        std::string nonce;
        std::string audience;
        std::string scope;
    };
    std::map<std::string, Grant> codes;
    struct Refresh {
        // Shared by every token descended from the same first one, so that revoking the family
        // ends them all.
        std::string family;
        // Spent tokens stay in the map: that is how a reuse is told from a token that was never
        // issued.
        bool spent = false;
        std::string audience;
        std::string scope;
    };
    std::map<std::string, Refresh> refreshTokens;
    std::set<std::string> revokedFamilies;
    // Token exchange accepts only ID tokens found here, so one made through sign is refused.
    std::set<std::string> issuedIDTokens;

    // Patches laid over the standard claims of each new token; an empty object changes nothing.
    nlohmann::json accessClaims = nlohmann::json::object();
    nlohmann::json idClaims = nlohmann::json::object();
    bool unknownKeyForIDTokens = false;
    int accessLifetime = 3600;
    std::string subject = "auth0|user-1";
    bool rotates = true;
    bool refreshExpired = false;
    bool requiresMFA = false;
    std::optional<std::pair<std::string, std::string>> authorizeError;
    // Zero means that requests are answered normally.
    int failureStatus = 0;
    std::string failureBody;

    std::vector<std::map<std::string, std::string>> authorizeRequests;
    std::vector<std::map<std::string, std::string>> tokenRequests;
    std::vector<std::string> tokenDeviceIDs;
    std::vector<std::string> revokeDeviceIDs;
    bool holding = false;
    bool holdAfterGranting = false;
    // Token requests waiting at the moment, not a running total.
    std::size_t held = 0;
    std::vector<std::string> revoked;
    std::string lastRefresh;

    // Under the lock.
    nlohmann::json issue(const std::string& audience, const std::string& scope, const std::string& nonce,
                         const std::string& family, bool withRefresh) {
        const auto now = nowSeconds();
        // A negative lifetime makes a token that is born expired: with -60, "exp" lies a minute
        // before "iat". An empty audience falls back to one built from the issuer.
        nlohmann::json access{{"iss", issuer}, {"sub", subject}, {"aud", audience.empty() ? issuer + "api" : audience},
                              {"iat", now},    {"exp", now + accessLifetime}, {"scope", scope}};
        merge(access, accessClaims);
        // Its lifetime is fixed, so shortening the access token's does not expire the ID token; a
        // claims patch can.
        nlohmann::json id{{"iss", issuer}, {"sub", subject}, {"aud", clientID}, {"iat", now}, {"exp", now + 36000}};
        // Only a code grant passes a nonce on; refreshed and exchanged ID tokens carry none unless
        // a patch adds it.
        if (!nonce.empty()) id["nonce"] = nonce;
        merge(id, idClaims);
        // The unknown key affects ID tokens alone; access tokens are still signed with the
        // published key.
        const auto idToken = signWith(unknownKeyForIDTokens ? unknownKey() : serviceKey(), id);
        issuedIDTokens.insert(idToken);
        nlohmann::json answer{{"access_token", signWith(serviceKey(), access)},
                              {"id_token", idToken},
                              {"token_type", "Bearer"},
                              {"expires_in", accessLifetime},
                              {"scope", scope}};
        if (withRefresh) {
            const auto refresh = identity::randomURLSafeToken();
            // Without a family, the token founds one under its own text. If A is refreshed into B
            // and B into C, all three belong to family A.
            refreshTokens[refresh] = Refresh{family.empty() ? refresh : family, false, audience, scope};
            answer["refresh_token"] = refresh;
            lastRefresh = refresh;
        }
        return answer;
    }
};

// Holds the lock from start to end, so two requests with the same code or refresh token are
// handled one after the other, and issue runs under the lock it needs.
void FakeIdentityServer::answerTokenRequest(State& answering, const httplib::Request& request,
                                            std::map<std::string, std::string> params, httplib::Response& response) {
    auto* state = &answering;
    std::lock_guard lock(state->mutex);
    // Recorded before any check, so refused requests show up in the counts too.
    state->tokenRequests.push_back(params);
    state->tokenDeviceIDs.push_back(request.get_header_value("NVK-Device-Id"));
    // A forced failure comes before the grant is looked at, so the code or refresh token in the
    // request stays usable.
    if (state->failureStatus != 0) {
        response.status = state->failureStatus;
        response.set_content(state->failureBody, "application/json");
        return;
    }
    // A missing parameter reads as empty text, which the checks below then refuse or replace with
    // a default.
    auto value = [&](const char* name) { return params.count(name) ? params[name] : std::string(); };
    auto invalidGrant = [&](int status, const std::string& description) {
        answerJSON(response, status, {{"error", "invalid_grant"}, {"error_description", description}});
    };
    if (value("client_id") != state->clientID) {
        answerJSON(response, 401, {{"error", "access_denied"}, {"error_description", "Unknown client"}});
        return;
    }
    const auto grant = value("grant_type");
    if (grant == "authorization_code") {
        auto found = state->codes.find(value("code"));
        if (found == state->codes.end()) return invalidGrant(403, "Invalid authorization code");
        // Copied because erasing the entry destroys the original.
        auto code = found->second;
        state->codes.erase(found);  // single use, whatever follows
        if (code.redirectURI != value("redirect_uri")) return invalidGrant(403, "Redirect address mismatch");
        // Hashing the verifier must give the challenge stored at authorize time, which shows that
        // the same client makes both requests.
        if (identity::pkceChallenge(value("code_verifier")) != code.challenge) {
            return invalidGrant(403, "Failed to verify code verifier");
        }
        // Only a scope that names offline_access earns a refresh token with a code grant.
        const bool offline = code.scope.find("offline_access") != std::string::npos;
        answerJSON(response, 200, state->issue(code.audience, code.scope, code.nonce, {}, offline));
    } else if (grant == "refresh_token") {
        auto found = state->refreshTokens.find(value("refresh_token"));
        if (found == state->refreshTokens.end() || state->revokedFamilies.count(found->second.family)) {
            return invalidGrant(403, "Unknown or invalid refresh token.");
        }
        auto& refresh = found->second;
        // A second use revokes the family. If A was refreshed into B and A comes again, that
        // request gets 401 and B is refused with 403 from then on. Checked before the expiry and
        // MFA switches, so reuse is reported even while those are on.
        if (refresh.spent) {
            state->revokedFamilies.insert(refresh.family);
            answerJSON(response, 401,
                       {{"error", {{"code", "refresh_token_reused"}, {"message", "Refresh token was already used"}}},
                        {"error_description", "Refresh token was already used"}});
            return;
        }
        if (state->refreshExpired) {
            answerJSON(response, 401,
                       {{"error", {{"code", "refresh_token_expired"}, {"message", "Refresh token expired"}}},
                        {"error_description", "Refresh token expired"}});
            return;
        }
        if (state->requiresMFA) {
            answerJSON(response, 401,
                       {{"error", "mfa_required"},
                        {"error_description", "Multifactor authentication required"},
                        {"mfa_token", identity::randomURLSafeToken()}});
            return;
        }
        // Set only after every refusal above, so a request stopped by expiry or MFA does not use
        // up the token. With rotation off, the token stays valid and the answer brings no new one.
        if (state->rotates) refresh.spent = true;
        const auto family = refresh.family;
        const auto audience = refresh.audience;
        // A requested scope replaces the stored one, and a rotated refresh token carries it
        // onward.
        const auto scope = value("scope").empty() ? refresh.scope : value("scope");
        answerJSON(response, 200, state->issue(audience, scope, {}, family, state->rotates));
    } else if (grant == "urn:ietf:params:oauth:grant-type:token-exchange") {
        const auto tokenType = value("subject_token_type");
        if ((tokenType != "urn:ietf:params:oauth:token-type:id_token" && tokenType != "urn:authapi:id-token") ||
            !state->issuedIDTokens.count(value("subject_token"))) {
            return invalidGrant(403, "Invalid subject token");
        }
        // Audience and scope come from the request, and a refresh token is always issued, starting
        // a family of its own.
        answerJSON(response, 200, state->issue(value("audience"), value("scope"), {}, {}, true));
    } else {
        answerJSON(response, 400, {{"error", "unsupported_grant_type"}, {"error_description", "Unsupported grant"}});
    }
}

std::string FakeIdentityServer::authorityFile() { return LoopbackHTTPSServer::authorityFile(); }

FakeIdentityServer::FakeIdentityServer(std::string clientID)
    : state_([&] {
          (void)serviceKey();
          // addRoutes copies state_ into its handlers, so the state has to be in place when the
          // server asks for its routes. Making the key first keeps the slow generation out of the
          // first request.
          auto state = std::make_shared<State>();
          state->clientID = std::move(clientID);
          return state;
      }()),
      server_([this](httplib::Server& server) { addRoutes(server); }) {
    std::lock_guard lock(state_->mutex);
    // The issuer contains the server's own address, so it can be filled in only once the server
    // exists.
    state_->issuer = server_.url("/");
}

std::string FakeIdentityServer::domainURL() const { return server_.url(""); }
// Ends in a slash, unlike domainURL, and so matches the default issuer that the client derives
// from its domain.
std::string FakeIdentityServer::issuer() const { return server_.url("/"); }
std::string FakeIdentityServer::host() const { return server_.host(); }
void FakeIdentityServer::stop() { server_.stop(); }

void FakeIdentityServer::addRoutes(httplib::Server& server) {
    // The handlers hold a shared pointer of their own, so the state lives as long as any of them.
    auto state = state_;
    server.Get(kAuthorizePath, [state](const httplib::Request& request, httplib::Response& response) {
        std::map<std::string, std::string> query;
        for (auto& [name, value] : request.params) query[name] = value;
        std::lock_guard lock(state->mutex);
        state->authorizeRequests.push_back(query);
        auto value = [&](const char* name) { return query.count(name) ? query[name] : std::string(); };
        const auto redirect = value("redirect_uri");
        // A SHA-256 digest is 32 bytes, which is 43 characters in unpadded base64url; any other
        // length cannot be an S256 challenge.
        if (value("client_id") != state->clientID || redirect.empty() || value("response_type") != "code" ||
            value("code_challenge_method") != "S256" || value("code_challenge").size() != 43 || value("state").empty()) {
            response.status = 400;
            response.set_content("invalid authorize request", "text/plain");
            return;
        }
        httplib::Params back;
        // A configured error is sent back with the request's state, so the client's state check
        // passes and the error is what it reports. No code is stored.
        if (state->authorizeError) {
            back.emplace("error", state->authorizeError->first);
            back.emplace("error_description", state->authorizeError->second);
        } else {
            const auto code = identity::randomURLSafeToken();
            state->codes[code] = State::Grant{value("code_challenge"), redirect, value("nonce"), value("audience"),
                                              value("scope")};
            back.emplace("code", code);
        }
        back.emplace("state", value("state"));
        response.set_redirect(redirect + "?" + httplib::detail::params_to_query_str(back), 302);
    });

    server.Post("/oauth/token", [this, state](const httplib::Request& request, httplib::Response& response) {
        auto params = parameters(request);
        // The lock is let go during the wait, because the test needs it to end the hold and the
        // waiting condition takes it on each check.
        auto holdWhileAsked = [&] {
            {
                std::lock_guard lock(state->mutex);
                if (!state->holding) return;
                ++state->held;
            }
            // The wait ends after 30 seconds at the latest, and the request then goes on even if
            // the hold was never lifted.
            server_.waitUntil(
                [state] {
                    std::lock_guard lock(state->mutex);
                    return !state->holding;
                },
                std::chrono::seconds(30));
            std::lock_guard lock(state->mutex);
            if (state->held > 0) --state->held;
        };
        bool afterGranting = false;
        {
            std::lock_guard lock(state->mutex);
            // Read once per request, so a change of hold point midway cannot make the same request
            // wait at both places or at neither.
            afterGranting = state->holdAfterGranting;
        }
        if (!afterGranting) holdWhileAsked();
        answerTokenRequest(*state, request, params, response);
        // By now the grant has been processed and only the answer is late: a refresh token may
        // already be spent while the client has not yet seen its successor.
        if (afterGranting) holdWhileAsked();
    });

    server.Post("/oauth/revoke", [state](const httplib::Request& request, httplib::Response& response) {
        auto params = parameters(request);
        std::lock_guard lock(state->mutex);
        const auto token = params.count("token") ? params["token"] : std::string();
        state->revoked.push_back(token);
        state->revokeDeviceIDs.push_back(request.get_header_value("NVK-Device-Id"));
        // Revoking one refresh token ends its whole family. Unknown tokens are recorded and
        // answered with 200 just the same.
        if (auto found = state->refreshTokens.find(token); found != state->refreshTokens.end()) {
            state->revokedFamilies.insert(found->second.family);
        }
        answerJSON(response, 200, nlohmann::json::object());
    });

    server.Get("/.well-known/jwks.json", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(keySet(), "application/json");
    });
}

std::string FakeIdentityServer::keySet() const {
    cjose_err err{};
    // Passing false leaves the private members out of the published key. Only the service key is
    // listed, so nothing signed with the unknown key can be verified from this set.
    char* text = cjose_jwk_to_json(serviceKey().key, false, &err);
    auto key = nlohmann::json::parse(text ? text : "{}", nullptr, false);
    // The text was allocated by cjose and has to go back through its own deallocator.
    cjose_get_dealloc()(text);
    key["use"] = "sig";
    key["alg"] = "RS256";
    return nlohmann::json{{"keys", nlohmann::json::array({key})}}.dump();
}

// Signs the given claims exactly as they are, with no standard ones added. Malformed JSON throws,
// and an empty header text means no extra members.
std::string FakeIdentityServer::sign(const std::string& claimsJSON, bool unknown, const std::string& headerJSON) const {
    return signWith(unknown ? unknownKey() : serviceKey(), nlohmann::json::parse(claimsJSON),
                    headerJSON.empty() ? nlohmann::json::object() : nlohmann::json::parse(headerJSON));
}

// Replaces the earlier patch instead of adding to it, for tokens issued from now on. Malformed
// JSON throws before the assignment, so the old patch then stays.
void FakeIdentityServer::setAccessTokenClaims(const std::string& json) {
    std::lock_guard lock(state_->mutex);
    state_->accessClaims = nlohmann::json::parse(json);
}
void FakeIdentityServer::setIDTokenClaims(const std::string& json) {
    std::lock_guard lock(state_->mutex);
    state_->idClaims = nlohmann::json::parse(json);
}
// Only affects tokens signed later; those already handed out keep their signature.
void FakeIdentityServer::setSignsIDTokensWithUnknownKey(bool unknown) {
    std::lock_guard lock(state_->mutex);
    state_->unknownKeyForIDTokens = unknown;
}
void FakeIdentityServer::setAccessTokenLifetime(int seconds) {
    std::lock_guard lock(state_->mutex);
    state_->accessLifetime = seconds;
}
void FakeIdentityServer::setSubject(const std::string& subject) {
    std::lock_guard lock(state_->mutex);
    state_->subject = subject;
}
// The switch is read at each refresh, so it also applies to tokens issued before the change.
void FakeIdentityServer::setRotatesRefreshTokens(bool rotates) {
    std::lock_guard lock(state_->mutex);
    state_->rotates = rotates;
}
void FakeIdentityServer::setRefreshTokensExpired(bool expired) {
    std::lock_guard lock(state_->mutex);
    state_->refreshExpired = expired;
}
void FakeIdentityServer::setRequiresMFA(bool required) {
    std::lock_guard lock(state_->mutex);
    state_->requiresMFA = required;
}
// Stays in force for later authorize requests, which are still validated first: a malformed one
// gets status 400, not this error.
void FakeIdentityServer::setAuthorizeError(const std::string& error, const std::string& description) {
    std::lock_guard lock(state_->mutex);
    state_->authorizeError = std::make_pair(error, description);
}
// A status of 0 ends the forced failure; the body is then unused.
void FakeIdentityServer::setTokenFailure(int status, const std::string& body) {
    std::lock_guard lock(state_->mutex);
    state_->failureStatus = status;
    state_->failureBody = body;
}

std::vector<std::map<std::string, std::string>> FakeIdentityServer::authorizeRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->authorizeRequests;
}
void FakeIdentityServer::holdTokenAnswers(bool hold, HoldPoint point) {
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = hold;
        // The hold point is left alone on release, so it keeps its value until the next hold sets
        // it.
        if (hold) state_->holdAfterGranting = point == HoldPoint::afterGranting;
    }
    // Called after the lock is dropped, since the woken handlers take it to see that the hold is
    // over.
    if (!hold) server_.wake();
}

// Lets a test see that a request has reached the hold point before it acts.
std::size_t FakeIdentityServer::heldTokenRequestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

// One entry per token request in order of arrival, empty where the header was missing, so
// positions match those of tokenRequests.
std::vector<std::string> FakeIdentityServer::tokenRequestDeviceIDs() const {
    std::lock_guard lock(state_->mutex);
    return state_->tokenDeviceIDs;
}

std::vector<std::string> FakeIdentityServer::revokeRequestDeviceIDs() const {
    std::lock_guard lock(state_->mutex);
    return state_->revokeDeviceIDs;
}

std::vector<std::map<std::string, std::string>> FakeIdentityServer::tokenRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->tokenRequests;
}
// Counts attempts, not successes: refused and forced-to-fail requests are included.
std::size_t FakeIdentityServer::tokenRequestCount(const std::string& grantType) const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (const auto& request : state_->tokenRequests) {
        auto found = request.find("grant_type");
        if (found != request.end() && found->second == grantType) ++count;
    }
    return count;
}
std::vector<std::string> FakeIdentityServer::revokedTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->revoked;
}
// Empty until a refresh token has been issued; an answer without one leaves the previous value.
std::string FakeIdentityServer::lastRefreshToken() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastRefresh;
}

}  // namespace nvk::test
