#pragma once
// Sessions the API layer does not drive itself, pinned all the same: the
// session's delegate judges every server-trust challenge of every task with
// CertificatePinning before any task delegate is asked, so no task delegate
// can loosen it. (The platform's URL-protocol handlers do not exist here;
// the session-level challenge does their work.)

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

// A new session with the API layer's default configuration, pinned with
// certificatePinning (CertificatePinning::shared() by default).
std::shared_ptr<URLSession> makeCertificatePinningSession(
    std::shared_ptr<const CertificatePinning> certificatePinning = nullptr,
    std::optional<URLSessionConfiguration> configuration = std::nullopt);

}  // namespace nvk
