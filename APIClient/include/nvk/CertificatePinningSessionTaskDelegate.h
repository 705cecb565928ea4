#pragma once
// The task delegate that answers a transfer's server-trust challenges with
// a CertificatePinning and remembers the root certificate of the last one
// it refused. Every other callback goes on to the caller's delegate: the
// task-level ones always (a delegate that does not override one ignores
// it), the download ones when the caller's delegate is a download
// delegate. It is no data delegate, so a data callback never reaches it.

#include "nvk/CertificatePinning.h"
#include "nvk/ForwardingSessionTaskDelegate.h"
#include "nvk/OSAllocatedUnfairLock.h"

#include <memory>
#include <optional>

namespace nvk {

class CertificatePinningSessionTaskDelegate final : public ForwardingSessionTaskDelegate {
public:
    CertificatePinningSessionTaskDelegate(std::shared_ptr<const CertificatePinning> certificatePinning,
                                          std::shared_ptr<URLSessionTaskDelegate> proxiedDelegate);

    // The root certificate of the last refused challenge; none before.
    std::optional<CertificatePinning::CertificateName> authenticationChallengeFailedRootCertificateName() const;

    AuthChallengeAnswer didReceiveChallenge(URLSession& session, URLSessionTask& task,
                                            const URLAuthenticationChallenge& challenge) override;

private:
    OSAllocatedUnfairLock<std::optional<CertificatePinning::CertificateName>> failedRootCertificateName_;
    const std::shared_ptr<const CertificatePinning> certificatePinning_;
};

}  // namespace nvk
