#pragma once
// Sessions the API layer does not drive itself, pinned all the same. Their
// configuration lists CertificatePinningURLProtocol in front of its own
// classes, so every data task is performed again through a pinned request
// maker (measured, reported and failing with certificatePinningFailed like
// any API transfer). Upload and download tasks are never handed to a
// protocol class here: for them the session's delegate judges every
// server-trust challenge with CertificatePinning before any task delegate
// is asked, so no task delegate can loosen it.

#include "nvk/CertificatePinning.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionDelegate.h"

#include <memory>

namespace nvk {

class CertificatePinningSessionDelegate final : public URLSessionDelegate {
public:
    explicit CertificatePinningSessionDelegate(std::shared_ptr<const CertificatePinning> certificatePinning)
        : certificatePinning_(std::move(certificatePinning)) {}

    AuthChallengeAnswer didReceiveSessionChallenge(URLSession& session,
                                                   const URLAuthenticationChallenge& challenge) override;

private:
    std::shared_ptr<const CertificatePinning> certificatePinning_;
};

// A new session with the API layer's default configuration (or the one
// given), pinned with certificatePinning: by default the data tasks go
// through the shared session pinned with CertificatePinning::shared();
// with pins given, through a session of that configuration pinned with
// them.
std::shared_ptr<URLSession> makeCertificatePinningSession(
    std::shared_ptr<const CertificatePinning> certificatePinning = nullptr,
    std::optional<URLSessionConfiguration> configuration = std::nullopt);

}  // namespace nvk
