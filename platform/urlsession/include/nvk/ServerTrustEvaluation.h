#pragma once
// How a TLS client of this process judges a server: OpenSSL verifies the
// chain against the context's trust store, the dates and the host name;
// then, only when all of that holds, the verified chain (leaf first,
// trust anchor last) goes to a decision as a server-trust challenge. A
// refusal fails the handshake. The URL session installs this on every
// connection it makes; a TLS client of its own (a web socket) installs it
// on its context to judge servers the same way.

#include "nvk/URLAuthenticationChallenge.h"

#include <atomic>
#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace nvk {

class ServerTrustEvaluation {
public:
    // The host and port being connected to, asked at each handshake (a
    // redirect may move a load to another host).
    using Peer = std::function<std::pair<std::string, int>()>;
    // Answers the challenge; runs on the handshaking thread, inside
    // OpenSSL: an exception it lets out is reported and refuses the server
    // (wasRefused stays false), so a caller that must say why catches its
    // own.
    using Decide = std::function<AuthChallengeAnswer(const URLAuthenticationChallenge&)>;

    ServerTrustEvaluation(Peer peer, Decide decide) : peer_(std::move(peer)), decide_(std::move(decide)) {}
    ServerTrustEvaluation(const ServerTrustEvaluation&) = delete;
    ServerTrustEvaluation& operator=(const ServerTrustEvaluation&) = delete;

    // Replaces the context's certificate verification and refuses
    // renegotiation (TLS 1.2), so no handshake but the first of a connection
    // judges the server; the context must already verify peers
    // (SSL_VERIFY_PEER) and hold its trust store. This object must outlive
    // the first handshake of every connection of the context.
    void installInto(SSL_CTX* context) const;

    // Whether a decision refused a verified server (rather than OpenSSL
    // refusing an unverifiable one).
    bool wasRefused() const noexcept { return refused_.load(); }

    // The whole judgement for one store context (an X509_STORE_CTX*):
    // OpenSSL's verification, then the decision. 1 accepts.
    int evaluate(void* storeContext) const;

private:
    Peer peer_;
    Decide decide_;
    mutable std::atomic<bool> refused_{false};
};

}  // namespace nvk
