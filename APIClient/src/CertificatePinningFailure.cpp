/*
 * Extracts the name of the last certificate from a refused challenge, and stores such a name in
 * BaseAPI from the main executor.
 */
#include "nvk/CertificatePinningFailure.h"

#include "nvk/BaseAPI.h"
#include "nvk/MainExecutor.h"
#include "nvk/Task.h"

namespace nvk {

// Missing trust, an empty chain and a certificate without a summary all end as unknown().
CertificatePinning::CertificateName refusedRootCertificateName(const URLAuthenticationChallenge& challenge) {
    if (const auto& trust = challenge.protectionSpace.serverTrust) {
        const auto chain = nvkCertificateChain(*trust);
        if (!chain.empty()) {
            if (auto summary = chain.back().subjectSummary()) return CertificatePinning::CertificateName::known(*summary);
        }
    }
    return CertificatePinning::CertificateName::unknown();
}

void publishCertificatePinningFailure(CertificatePinning::CertificateName name) {
    Task<void>(TaskOptions{.executor = MainExecutor::shared()}, [name = std::move(name)]() -> Async<void> {
        // An equal name is not set again. Nothing suspends between the comparison and the write,
        // so other work on the main executor cannot come between them.
        if (BaseAPI::certificatePinningFailure() != name) BaseAPI::setCertificatePinningFailure(name);
        co_return;
    });
}

}  // namespace nvk
