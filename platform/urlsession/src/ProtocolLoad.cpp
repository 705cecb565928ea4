// A data task loaded by a URL-protocol handler in place of the network.

#include "TaskAccess.h"
#include "nvk/URLError.h"
#include "nvk/URLProtocol.h"

namespace nvk::detail {

namespace {

// Feeds the task from its handler, as the engine feeds it from curl. The
// first end (finished or failed) decides, unless a cancel came first.
class ProtocolLoadClient final : public URLProtocolClient {
public:
    explicit ProtocolLoadClient(std::weak_ptr<URLSessionDataTask> task) : task_(std::move(task)) {}

    void didReceiveResponse(URLProtocol&, std::shared_ptr<const URLResponse> response, URLCacheStoragePolicy) override {
        auto task = task_.lock();
        if (!task || !response) return;
        TaskAccess::setResponse(*task, response);
        TaskAccess::deliverResponse(task, std::move(response), false, true);
    }

    void didLoadData(URLProtocol&, std::vector<std::uint8_t> data) override {
        if (auto task = task_.lock(); task && !data.empty()) TaskAccess::deliverData(task, BodyChunk(std::move(data)));
    }

    void didFailWithError(URLProtocol&, ErrorPtr error) override {
        end(error ? std::move(error) : std::make_shared<URLError>(URLError::Code::unknown));
    }

    void didFinishLoading(URLProtocol&) override {
        auto task = task_.lock();
        end(task && task->response() ? nullptr
                                     : std::make_shared<URLError>(URLError::Code::badServerResponse, "bad server response"));
    }

private:
    void end(ErrorPtr error) {
        auto task = task_.lock();
        if (task && TaskAccess::claimOutcome(*task, false)) TaskAccess::complete(task, std::move(error));
    }

    std::weak_ptr<URLSessionDataTask> task_;
};

}  // namespace

bool TaskAccess::startProtocolLoad(const std::shared_ptr<URLSessionTask>& task, URLSession& session) {
    const auto& classes = session.configuration().protocolClasses;
    if (classes.empty()) return false;
    auto dataTask = std::dynamic_pointer_cast<URLSessionDataTask>(task);
    if (!dataTask || std::dynamic_pointer_cast<URLSessionUploadTask>(task)) return false;
    for (const auto& protocolClass : classes) {
        if (!protocolClass || !protocolClass->canInit(task->originalRequest())) continue;
        auto client = std::make_shared<ProtocolLoadClient>(dataTask);
        auto protocol = protocolClass->make(protocolClass->canonicalRequest(task->originalRequest()), client);
        if (!protocol) return false;
        {
            std::lock_guard lock(task->mutex_);
            task->protocol_ = protocol;
            task->protocolClient_ = client;
        }
        protocol->startLoading();
        return true;
    }
    return false;
}

}  // namespace nvk::detail
