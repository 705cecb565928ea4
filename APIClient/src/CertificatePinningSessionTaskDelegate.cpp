/*
 * Answers the challenges of single tasks by the pinning rules and remembers, under a lock, the
 * name of the last root it refused, so that whoever started the task can ask for it afterwards.
 */
#include "nvk/CertificatePinningSessionTaskDelegate.h"

#include "nvk/CertificatePinningFailure.h"

namespace nvk {

CertificatePinningSessionTaskDelegate::CertificatePinningSessionTaskDelegate(
    std::shared_ptr<const CertificatePinning> certificatePinning, std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate)
    : ForwardingSessionTaskDelegate(std::move(proxiedDelegate)),
      failedRootCertificateName_(std::optional<CertificatePinning::CertificateName>{}),
      certificatePinning_(std::move(certificatePinning)) {}

// Empty until a challenge has been refused. The lambda returns a copy, so the caller holds no
// reference into the locked value.
std::optional<CertificatePinning::CertificateName>
CertificatePinningSessionTaskDelegate::authenticationChallengeFailedRootCertificateName() const {
    return failedRootCertificateName_.withLock([](const auto& name) { return name; });
}

AuthChallengeAnswer CertificatePinningSessionTaskDelegate::didReceiveChallenge(
    URLSession&, URLSessionTask&, const URLAuthenticationChallenge& challenge) {
    auto answer = certificatePinning_->handleAuthenticationChallenge(challenge);
    if (answer.disposition == AuthChallengeDisposition::cancelAuthenticationChallenge) {
        // The name is worked out before the lock is taken, which is then held just for the store.
        // A later refusal overwrites it; a later accepted challenge does not clear it.
        auto name = refusedRootCertificateName(challenge);
        failedRootCertificateName_.withLock([&](auto& stored) { stored = std::move(name); });
    }
    return answer;
}

}  // namespace nvk
