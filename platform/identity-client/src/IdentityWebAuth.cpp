/*
 * Runs a browser sign-in with an authorization code and PKCE. WebAuth::start registers a
 * transaction in a process-wide slot, shows a user agent and suspends until the callback, a
 * cancellation or an agent failure arrives. Each of these must first remove the transaction under
 * the slot's mutex, so only one of them resumes the continuation. After the callback, start
 * exchanges the code, fetches the key set and validates the ID token before it returns
 * credentials.
 */
#include "nvk/IdentityWebAuth.h"

#include "nvk/Cancellation.h"
#include "nvk/CheckedContinuation.h"
#include "nvk/IdentityCrypto.h"
#include "nvk/IdentityErrors.h"
#include "nvk/IdentityJWT.h"
#include "nvk/URLComponents.h"

#include <atomic>
#include <mutex>

namespace nvk::identity {

namespace {

using WebCode = WebAuthError::Code;

// A callback URL is a redirect's Location: anything longer is not ours.
constexpr std::size_t kMaxCallbackURLBytes = 8 * 1024;
// Caps the text copied from a callback into an error, counted in bytes.
constexpr std::size_t kMaxErrorTextBytes = 512;

// One waiting sign-in. Scheme, host and path come from the redirect address and tell which
// callbacks are meant for it.
struct Transaction {
    std::uint64_t id = 0;
    std::string scheme;
    std::optional<std::string> host;
    std::string path;
    // The state sent with the authorize request: only a callback that
    // returns it is this transaction's.
    std::string state;
    CheckedContinuation<URL> continuation;
};

struct Slot {
    std::mutex mutex;
    std::optional<Transaction> current;
    // Numbers let a late handler recognise its own transaction and leave a newer one alone. Atomic
    // because start draws one without the mutex.
    std::atomic<std::uint64_t> nextID{1};
};

// Allocated once and never destroyed, so a callback that arrives during process exit still finds a
// live mutex.
Slot& slot() {
    static auto* made = new Slot;
    return *made;
}

// The predicate runs with the mutex held, so it must not call back into take, offer or isActive.
// Callers resume the continuation after this returns, when the lock is free and the resumed code
// may use the slot.
std::optional<Transaction> take(const std::function<bool(const Transaction&)>& matches) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.current || !matches(*s.current)) return std::nullopt;
    auto taken = std::move(s.current);
    // Moving out of an optional leaves it engaged; without the reset the slot would still count as
    // busy.
    s.current.reset();
    return taken;
}

ErrorPtr cancelled() { return std::make_shared<WebAuthError>(WebCode::userCancelled, "The user cancelled the sign-in."); }

// Looks at every byte even after a difference, so the time taken does not tell how much of a guess
// was right. Only the length can end it early.
bool sameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string bounded(std::string text) {
    if (text.size() > kMaxErrorTextBytes) text.resize(kMaxErrorTextBytes);
    return text;
}

// Takes the first item of that name. One without a value gives the same result as no item at all.
std::optional<std::string> item(const std::vector<URLQueryItem>& items, std::string_view name) {
    for (const auto& entry : items) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

std::vector<URLQueryItem> callbackItems(const URL& callbackURL) {
    return URLComponents(callbackURL).queryItems().value_or(std::vector<URLQueryItem>{});
}

// Whether the callback returns exactly this state: one "state" item, equal
// byte for byte (compared in constant time).
bool returnsState(const std::vector<URLQueryItem>& items, const std::string& expectedState) {
    const URLQueryItem* found = nullptr;
    for (const auto& entry : items) {
        if (entry.name != "state") continue;
        if (found) return false;
        found = &entry;
    }
    return found && found->value && sameBytes(*found->value, expectedState);
}

}  // namespace

// An "error" item wins over a "code" item, so a callback carrying both is a refusal.
std::string authorizationCode(const URL& callbackURL, const std::string& expectedState) {
    if (callbackURL.absoluteString().size() > kMaxCallbackURLBytes) {
        throw WebAuthError(WebCode::noAuthorizationCode, "The callback address is too long.");
    }
    const auto items = callbackItems(callbackURL);
    // The state comes first, before an error is believed: a callback that
    // is not ours (any page can open the callback address) neither
    // exchanges a code nor speaks for the identity service.
    if (!returnsState(items, expectedState)) {
        throw WebAuthError(WebCode::invalidState, "The sign-in's state does not match.");
    }
    if (auto error = item(items, "error")) {
        // A present but empty error still counts as a refusal and is recorded as "unknown".
        ErrorUserInfo info{{"error", bounded(error->empty() ? std::string("unknown") : *error)}};
        if (auto description = item(items, "error_description")) info["error_description"] = bounded(*description);
        throw WebAuthError(WebCode::authorizeFailed, "The identity service refused the sign-in.", std::move(info));
    }
    auto code = item(items, "code");
    if (!code || code->empty()) throw WebAuthError(WebCode::noAuthorizationCode, "The sign-in returned no code.");
    return std::move(*code);
}

// Tells apart a callback for another address, one for this address with the wrong state, and the
// awaited one. Only the last ends the transaction: a wrong state leaves it waiting, so a stray
// page cannot abort the sign-in.
WebAuthentication::CallbackOutcome WebAuthentication::offer(const URL& callbackURL) {
    if (callbackURL.absoluteString().size() > kMaxCallbackURLBytes) return CallbackOutcome::notWaitedFor;
    const auto path = callbackURL.path();
    const auto items = callbackItems(callbackURL);
    bool foreign = false;
    auto taken = take([&](const Transaction& t) {
        // The address is compared before the state, so foreign is set only when the callback
        // reached the right address.
        if (t.scheme != callbackURL.scheme() || t.host != callbackURL.host() || t.path != path) return false;
        foreign = !returnsState(items, t.state);
        return !foreign;
    });
    if (foreign) return CallbackOutcome::foreignState;
    if (!taken) return CallbackOutcome::notWaitedFor;
    taken->continuation.resume(callbackURL);
    return CallbackOutcome::taken;
}

bool WebAuthentication::resume(const URL& callbackURL) { return offer(callbackURL) == CallbackOutcome::taken; }

// Ends whichever sign-in is waiting and does nothing when there is none. Once the callback has
// been taken the slot is empty, so the code exchange is not affected.
void WebAuthentication::cancel() {
    if (auto taken = take([](const Transaction&) { return true; })) taken->continuation.resumeThrowing(cancelled());
}

bool WebAuthentication::isActive() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.current.has_value();
}

WebAuth::WebAuth(Authentication authentication, std::string redirectURL)
    : authentication_(std::move(authentication)), redirectURL_(std::move(redirectURL)) {}

WebAuth& WebAuth::authorizeURL(URL url) {
    authorizeURL_ = std::move(url);
    return *this;
}
WebAuth& WebAuth::audience(std::string audience) {
    audience_ = std::move(audience);
    return *this;
}
WebAuth& WebAuth::scope(std::string scope) {
    scope_ = std::move(scope);
    return *this;
}
WebAuth& WebAuth::connection(std::string connection) {
    connection_ = std::move(connection);
    return *this;
}
WebAuth& WebAuth::parameters(std::map<std::string, std::string> parameters) {
    parameters_ = std::move(parameters);
    return *this;
}
WebAuth& WebAuth::issuer(std::string issuer) {
    issuer_ = std::move(issuer);
    return *this;
}
WebAuth& WebAuth::leeway(double seconds) {
    leeway_ = seconds;
    return *this;
}

std::optional<URL> WebAuth::buildAuthorizeURL(const std::string& state, const std::string& nonce,
                                              const std::string& challenge) const {
    std::optional<URL> base = authorizeURL_;
    if (!base) {
        // Trailing slashes are dropped so that adding the path does not double them.
        auto domain = authentication_.domainURL().absoluteString();
        while (!domain.empty() && domain.back() == '/') domain.pop_back();
        base = URL::parse(domain + "/authorize");
    }
    if (!base) return std::nullopt;
    // Caller parameters go in first and the flow's own values overwrite them: a custom "state" or
    // "nonce" is lost. A custom "audience" or "connection" survives when the matching setter was
    // not used.
    std::map<std::string, std::string> query = parameters_;
    query["scope"] = scope_;
    if (audience_) query["audience"] = *audience_;
    if (connection_) query["connection"] = *connection_;
    query["client_id"] = authentication_.clientID();
    query["response_type"] = "code";
    query["redirect_uri"] = redirectURL_;
    query["state"] = state;
    query["nonce"] = nonce;
    query["code_challenge"] = challenge;
    query["code_challenge_method"] = "S256";
    std::vector<URLQueryItem> items;
    for (auto& [name, value] : query) items.push_back({name, value});
    URLComponents components(*base);
    components.setQueryItems(items);
    return components.url();
}

// Configuration errors are thrown before the slot is claimed, so a bad address never blocks
// another sign-in.
Async<Credentials> WebAuth::start(WebAuthProvider provider) const {
    const auto redirect = URL::parse(redirectURL_);
    if (!redirect) throw WebAuthError(WebCode::invalidConfiguration, "The redirect address is not a URL.");
    // Three independent values: the state ties the callback to this transaction, the nonce ties
    // the ID token to it, and the verifier is held back until the exchange, with only its hash
    // sent ahead.
    const auto verifier = randomURLSafeToken();
    const auto state = randomURLSafeToken();
    const auto nonce = randomURLSafeToken();
    const auto url = buildAuthorizeURL(state, nonce, pkceChallenge(verifier));
    if (!url) throw WebAuthError(WebCode::invalidConfiguration, "The authorize address cannot be made.");

    auto& s = slot();
    const auto id = s.nextID.fetch_add(1);
    // The outer pointer is shared between this frame and the body, so the agent made inside the
    // body can be finished here.
    auto agent = std::make_shared<std::shared_ptr<WebAuthUserAgent>>();
    std::optional<URL> callback;
    {
        // Matches by number, so a late cancellation cannot end a sign-in that started after this
        // one.
        auto onCancel = [id] {
            if (auto taken = take([id](const Transaction& t) { return t.id == id; })) {
                taken->continuation.resumeThrowing(cancelled());
            }
        };
        TaskCancellationHandlerScope cancellation(onCancel);
        auto body = [&s, id, redirect, url, state, provider, agent](CheckedContinuation<URL> continuation) {
            {
                // The test and the registration share one lock, so two starts cannot both claim
                // the slot. The lock ends before the provider runs, since the agent may report
                // failure or deliver a callback at once.
                std::lock_guard lock(s.mutex);
                if (s.current) {
                    continuation.resumeThrowing(std::make_shared<WebAuthError>(
                        WebCode::transactionActiveAlready, "Another sign-in is in progress."));
                    return;
                }
                s.current =
                    Transaction{id, redirect->scheme(), redirect->host(), redirect->path(), state, continuation};
            }
            // A task cancelled before the transaction was registered: its
            // handler found nothing to end.
            if (isTaskCancelled()) {
                if (auto taken = take([id](const Transaction& t) { return t.id == id; })) {
                    taken->continuation.resumeThrowing(cancelled());
                }
                return;
            }
            // An agent that reports no error is taken to have been closed by the user. If the
            // transaction is already gone, the report is dropped.
            auto onAgentFailure = [id](const ErrorPtr& error) {
                if (auto taken = take([id](const Transaction& t) { return t.id == id; })) {
                    taken->continuation.resumeThrowing(error ? error : cancelled());
                }
            };
            // A provider that throws, returns no agent or fails to start takes the same path as a
            // later agent failure, so the continuation does not stay suspended.
            try {
                *agent = provider(*url, onAgentFailure);
                if (!*agent) throw WebAuthError(WebCode::other, "No user agent to show the sign-in.");
                (*agent)->start();
            } catch (...) {
                onAgentFailure(toError(std::current_exception()));
            }
        };
        ErrorPtr failure;
        try {
            callback = co_await withCheckedThrowingContinuation<URL>(body, "WebAuth.start");
        } catch (...) {
            failure = toError(std::current_exception());
        }
        if (failure) {
            // The agent is empty when the failure came before the provider returned one, as when
            // another sign-in was active.
            if (*agent) (*agent)->finish(failure);
            failure->raise();
        }
    }
    if (*agent) (*agent)->finish(nullptr);

    // Reads the callback once more: offer compared the state but did not look for an error or a
    // code.
    const auto code = authorizationCode(*callback, state);

    ErrorPtr failure;
    std::optional<Credentials> credentials;
    try {
        auto exchanged = co_await authentication_.codeExchange(code, verifier, redirectURL_);
        auto keys = co_await authentication_.jwks();
        std::string issuer = issuer_.value_or("");
        // The default issuer is the domain with a closing slash, added only when missing, because
        // validation compares the text exactly.
        if (!issuer_) {
            issuer = authentication_.domainURL().absoluteString();
            if (issuer.empty() || issuer.back() != '/') issuer += '/';
        }
        validateIDToken(exchanged.idToken, keys, {issuer, authentication_.clientID(), nonce, authentication_.now(), leeway_});
        // Set only after validation, so credentials with a rejected ID token are not returned.
        credentials = std::move(exchanged);
    } catch (...) {
        failure = toError(std::current_exception());
    }
    if (failure) {
        // A cancellation passes through unchanged, so callers can tell it from a failed exchange;
        // everything else is wrapped with its cause attached.
        if (failure->representsCancellation()) failure->raise();
        throw WebAuthError(WebCode::codeExchangeFailed, "The sign-in's code exchange failed.", {}, failure);
    }
    co_return std::move(*credentials);
}

}  // namespace nvk::identity
