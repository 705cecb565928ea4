#pragma once
// The API client's one process-wide URL session and its default
// configuration. A rebuild (setWaitsForConnectivity) replaces the session
// for the transfers that start afterwards; transfers already running keep
// the session they took. Any thread.

#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/URLSession.h"
#include "nvk/URLSessionConfiguration.h"
#include "nvk/URLSessionDelegate.h"

#include <chrono>
#include <memory>
#include <vector>

namespace nvk {

class URLSessionProviding {
public:
    virtual ~URLSessionProviding() = default;
    virtual std::shared_ptr<URLSession> session() const = 0;
    virtual void setWaitsForConnectivity(bool waitsForConnectivity) = 0;
};

// The session-level delegate: it answers nothing, so each task's own
// delegate chain answers everything, the server-trust challenge included.
class SessionDelegate final : public URLSessionDelegate {};

class URLCache;

// The process's response cache for the API layer: 32 MiB in memory, nothing
// on disk. Made on first use.
const std::shared_ptr<URLCache>& sharedURLCache();

// The default configuration of the API layer: 60 s without data, the given
// resource time-out (seconds, clamped to the greatest finite double), the
// shared cookie store, sharedURLCache() and protocolClasses in front of the
// configuration's own.
URLSessionConfiguration makeDefaultURLSessionConfiguration(
    std::chrono::duration<double> timeoutIntervalForResource,
    std::vector<std::shared_ptr<const URLProtocolClass>> protocolClasses = {});

class GlobalURLSession final : public URLSessionProviding {
public:
    static constexpr double kResourceTimeout = 120;

    // The first session, with the default configuration.
    GlobalURLSession();
    // For tests: sessions start from this configuration instead.
    explicit GlobalURLSession(URLSessionConfiguration base);

    // The dependency container's `sharedSession`: one for the process.
    static const std::shared_ptr<URLSessionProviding>& sharedSession();

    std::shared_ptr<URLSession> session() const override;
    // Stores the flag and builds a new session, even when it did not change;
    // the new session's loads wait for a network path when it is set.
    void setWaitsForConnectivity(bool waitsForConnectivity) override;
    bool waitsForConnectivity() const;
    // The handler classes registered so far, in order (a class registered
    // twice is listed twice).
    std::vector<std::shared_ptr<const URLProtocolClass>> registeredURLProtocols() const;
    // Appends the class and builds a new session whose configuration lists
    // the registered classes, in order, in front of its own.
    void registerURLProtocol(std::shared_ptr<const URLProtocolClass> protocolClass);

private:
    void rebuildSession();

    const URLSessionConfiguration base_;
    const std::shared_ptr<SessionDelegate> sessionDelegate_ = std::make_shared<SessionDelegate>();
    OSAllocatedUnfairLock<std::shared_ptr<URLSession>> session_;
    OSAllocatedUnfairLock<bool> waitsForConnectivity_;
    OSAllocatedUnfairLock<std::vector<std::shared_ptr<const URLProtocolClass>>> registeredURLProtocols_;
};

}  // namespace nvk
