#pragma once
// A URL-loading protocol handler that takes over every request and performs
// it again through a RequestMaker over the shared session, pinned with
// CertificatePinning::shared() (or the maker given), so that the pins,
// metrics and reports of the API client apply to loads whose session
// delegate the API layer does not own. The answer reaches the client as one
// response (cache storage allowed), the whole body in one piece and the end;
// a failure (certificatePinningFailed among them) as didFailWithError, then
// the end. Each message goes only to a client that is still there.

#include "nvk/Task.h"
#include "nvk/URLProtocol.h"

#include <memory>
#include <mutex>
#include <optional>

namespace nvk {

class RequestMakerType;

class CertificatePinningURLProtocol final : public URLProtocol {
public:
    // Takes every request of any scheme, unchanged; its loads go through
    // requestMaker (by default one over the shared session, pinned with
    // CertificatePinning::shared()).
    static std::shared_ptr<const URLProtocolClass> protocolClass(std::shared_ptr<RequestMakerType> requestMaker = nullptr);

    CertificatePinningURLProtocol(URLRequest request, std::weak_ptr<URLProtocolClient> client,
                                  std::shared_ptr<RequestMakerType> requestMaker = nullptr);

    // Starts the load in a task of its own on the shared pool (replacing any
    // earlier one), held to the client's load options (body bound, dropped
    // body, deadline) when it gives them.
    void startLoading() override;
    // Cancels the running load, whose client then hears the cancellation;
    // one that comes while startLoading runs cancels the load it starts.
    // Before startLoading, nothing happens.
    void stopLoading() override;

private:
    const std::shared_ptr<RequestMakerType> requestMaker_;
    std::mutex mutex_;
    std::optional<Task<void>> loadTask_;
    // startLoading is between starting its task and storing it.
    bool starting_ = false;
    bool stopWhileStarting_ = false;
};

}  // namespace nvk
