#pragma once
// The URL-loading protocol contract: a handler class says which requests it
// takes over (canInit), may rewrite them (canonicalRequest) and makes one
// URLProtocol per load, which reports to its client. The client is held
// weakly: a load whose client went away reports to no one.
//
// A session whose configuration lists protocol classes hands each data task
// to the first class that takes its request (URLSessionConfiguration); code
// that owns a load may also drive a protocol directly.

#include "nvk/Error.h"
#include "nvk/URLRequest.h"
#include "nvk/URLResponse.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvk {

class URLProtocol;

enum class URLCacheStoragePolicy { allowed, allowedInMemoryOnly, notAllowed };

// What the owner of a load keeps of its answer and how long it waits: a
// handler that loads the request through a session of its own holds that
// load to the same bounds, so no more is fetched or kept than the owner
// would keep.
struct URLProtocolLoadOptions {
    std::size_t maxBodyBytes = 0;
    bool discardBody = false;
    // From the moment the owner's load started.
    std::optional<std::chrono::milliseconds> deadline;
};

// What a load tells its owner, in this order: a response, data (any number
// of pieces), then either finished or failed.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    // The owner's bounds; none when it sets none (the handler's defaults).
    virtual std::optional<URLProtocolLoadOptions> loadOptions() const { return std::nullopt; }
    virtual void didReceiveResponse(URLProtocol& protocol, std::shared_ptr<const URLResponse> response,
                                    URLCacheStoragePolicy policy) = 0;
    virtual void didLoadData(URLProtocol& protocol, std::vector<std::uint8_t> data) = 0;
    virtual void didFailWithError(URLProtocol& protocol, ErrorPtr error) = 0;
    virtual void didFinishLoading(URLProtocol& protocol) = 0;
};

class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
public:
    URLProtocol(URLRequest request, std::weak_ptr<URLProtocolClient> client)
        : request_(std::move(request)), client_(std::move(client)) {}
    virtual ~URLProtocol() = default;
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    const URLRequest& request() const noexcept { return request_; }
    // The client at this moment, or none once it went away.
    std::shared_ptr<URLProtocolClient> client() const { return client_.lock(); }

    // A session starts a handler only while its task runs, and passes a
    // stop on only after startLoading has returned.
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

private:
    URLRequest request_;
    std::weak_ptr<URLProtocolClient> client_;
};

// A handler class: its class operations and its initialiser.
struct URLProtocolClass {
    std::string name;
    std::function<bool(const URLRequest&)> canInit;
    std::function<URLRequest(const URLRequest&)> canonicalRequest;
    std::function<std::shared_ptr<URLProtocol>(URLRequest, std::weak_ptr<URLProtocolClient>)> make;
};

}  // namespace nvk
