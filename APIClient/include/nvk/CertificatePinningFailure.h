#pragma once
// What a refused server trust leaves behind: the name of the chain's root
// certificate (known with its subject summary, else unknown), and its
// hand-over to the API client's pinning-failure value on the main
// executor, shared by the request maker's transfers and the web socket.

#include "nvk/CertificatePinning.h"
#include "nvk/URLAuthenticationChallenge.h"

namespace nvk {

CertificatePinning::CertificateName refusedRootCertificateName(const URLAuthenticationChallenge& challenge);

// Sets BaseAPI's pinning-failure value to name on the main executor,
// unless it already holds it.
void publishCertificatePinningFailure(CertificatePinning::CertificateName name);

}  // namespace nvk
