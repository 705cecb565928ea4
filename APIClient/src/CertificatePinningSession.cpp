/*
 * Makes a URL session whose requests go through CertificatePinningURLProtocol and whose own
 * session challenges are answered by a CertificatePinning. The protocol loads over a second, inner
 * session, and a refusal seen by the delegate is published under the name of the last certificate.
 */
#include "nvk/CertificatePinningSession.h"

#include "nvk/CertificatePinningURLProtocol.h"
#include "nvk/GlobalURLSession.h"
#include "nvk/RequestMaker.h"

namespace nvk {

// The pinning's answer is returned unchanged; publishing the name is a side effect of a cancelled
// challenge. The name stays unknown if trust, chain or summary is missing.
AuthChallengeAnswer CertificatePinningSessionDelegate::didReceiveSessionChallenge(
    URLSession&, const URLAuthenticationChallenge& challenge) {
    auto answer = certificatePinning_->handleAuthenticationChallenge(challenge);
    if (answer.disposition == AuthChallengeDisposition::cancelAuthenticationChallenge) {
        // The same name the request maker publishes for its own transfers.
        auto name = CertificatePinning::CertificateName::unknown();
        if (const auto& trust = challenge.protectionSpace.serverTrust; trust && !trust->certificateChain().empty()) {
            if (auto summary = trust->certificateChain().back().subjectSummary()) {
                name = CertificatePinning::CertificateName::known(*summary);
            }
        }
        RequestMaker::publishOnMainActor(std::move(name));
    }
    return answer;
}

std::shared_ptr<URLSession> makeCertificatePinningSession(std::shared_ptr<const CertificatePinning> certificatePinning,
                                                          std::optional<URLSessionConfiguration> configuration) {
    auto made = configuration ? std::move(*configuration)
                              : makeDefaultURLSessionConfiguration(
                                    std::chrono::duration<double>(GlobalURLSession::kResourceTimeout));
    // The protocol's loads run on a session that never lists it.
    std::shared_ptr<RequestMakerType> maker;
    if (certificatePinning) {
        // The inner session gets the configuration before the protocol is added to it below. In
        // the other order, each inner load would enter the protocol again.
        maker = std::make_shared<RequestMaker>(std::make_shared<GlobalURLSession>(made), certificatePinning);
    } else {
        // Here the maker stays null, which makes the protocol fall back to the shared session and
        // the shared pinning, the same pinning the delegate gets.
        certificatePinning = CertificatePinning::shared();
    }
    // First place matters: classes are asked in order and this one accepts every request, so none
    // listed after it gets a turn.
    made.protocolClasses.insert(made.protocolClasses.begin(), CertificatePinningURLProtocol::protocolClass(std::move(maker)));
    return URLSession::make(std::move(made),
                            std::make_shared<CertificatePinningSessionDelegate>(std::move(certificatePinning)));
}

}  // namespace nvk
