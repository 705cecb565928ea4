/*
 * Builds URL session configurations and keeps one replaceable session for the process to share.
 * GlobalURLSession stores its starting configuration in base_ and creates the first session from
 * it. Changing the connectivity setting or registering a protocol class updates the stored value
 * and then calls rebuildSession(), which makes a new session and swaps it in.
 */
#include "nvk/GlobalURLSession.h"

#include "nvk/HTTPCookieStorage.h"
#include "nvk/URLCache.h"
#include "nvk/URLProtocol.h"

#include <limits>

namespace nvk {

URLSessionConfiguration makeDefaultURLSessionConfiguration(
    std::chrono::duration<double> timeoutIntervalForResource,
    std::vector<std::shared_ptr<const URLProtocolClass>> protocolClasses) {
    auto configuration = URLSessionConfiguration::defaultConfiguration();
    // The caller's classes go in front of the default ones, and their order is kept.
    protocolClasses.insert(protocolClasses.end(), configuration.protocolClasses.begin(),
                           configuration.protocolClasses.end());
    configuration.protocolClasses = std::move(protocolClasses);
    configuration.timeoutIntervalForRequest = 60;
    configuration.httpCookieStorage = HTTPCookieStorage::shared();
    configuration.urlCache = sharedURLCache();
    const double seconds = timeoutIntervalForResource.count();
    constexpr double greatest = std::numeric_limits<double>::max();
    // Brings an infinite interval to the nearest finite double, so positive infinity becomes the
    // greatest double. A NaN fails both comparisons and passes through unchanged.
    configuration.timeoutIntervalForResource = seconds >= greatest ? greatest : seconds <= -greatest ? -greatest : seconds;
    return configuration;
}

const std::shared_ptr<URLCache>& sharedURLCache() {
    // Created on first use and never freed, so the returned reference stays valid through program
    // exit.
    static const auto* cache = new std::shared_ptr<URLCache>(std::make_shared<URLCache>(32 * 1024 * 1024, 0));
    return *cache;
}

GlobalURLSession::GlobalURLSession()
    : GlobalURLSession(makeDefaultURLSessionConfiguration(std::chrono::duration<double>(kResourceTimeout))) {}

// The session is made from base_, as the parameter has been moved from; base_ and sessionDelegate_
// must therefore be declared before session_.
GlobalURLSession::GlobalURLSession(URLSessionConfiguration base)
    : base_(std::move(base)),
      session_(URLSession::make(base_, sessionDelegate_)),
      waitsForConnectivity_(false) {}

const std::shared_ptr<URLSessionProviding>& GlobalURLSession::sharedSession() {
    static const auto* shared = new std::shared_ptr<URLSessionProviding>(std::make_shared<GlobalURLSession>());
    return *shared;
}

// Returns the session current at this moment. A caller that keeps the pointer goes on with that
// session after a rebuild, so it should be asked for again when new settings matter.
std::shared_ptr<URLSession> GlobalURLSession::session() const { return session_.value(); }

bool GlobalURLSession::waitsForConnectivity() const { return waitsForConnectivity_.value(); }

void GlobalURLSession::setWaitsForConnectivity(bool waitsForConnectivity) {
    waitsForConnectivity_.withLock([&](bool& stored) { stored = waitsForConnectivity; });
    // Runs after withLock has finished, because rebuildSession() reads the same guarded value
    // again.
    rebuildSession();
}

std::vector<std::shared_ptr<const URLProtocolClass>> GlobalURLSession::registeredURLProtocols() const {
    return registeredURLProtocols_.value();
}

void GlobalURLSession::registerURLProtocol(std::shared_ptr<const URLProtocolClass> protocolClass) {
    registeredURLProtocols_.withLock([&](auto& classes) { classes.push_back(std::move(protocolClass)); });
    rebuildSession();
}

void GlobalURLSession::rebuildSession() {
    // Starting from base_ each time keeps classes from piling up. With A in the base, registering
    // B and then C gives B, C, A.
    auto configuration = base_;
    auto classes = registeredURLProtocols();
    classes.insert(classes.end(), configuration.protocolClasses.begin(), configuration.protocolClasses.end());
    configuration.protocolClasses = std::move(classes);
    configuration.waitsForConnectivity = waitsForConnectivity();
    // The new session is built before the lock is taken, so readers of session_ wait only for the
    // swap.
    auto rebuilt = URLSession::make(std::move(configuration), sessionDelegate_);
    session_.withLock([&](auto& stored) { stored = std::move(rebuilt); });
}

}  // namespace nvk
