#pragma once
// The product-analytics client for the Segment service: a configuration,
// enrichment plugins, group, identify, reset and track calls (track with
// enrichment closures), lifecycle events from the application's activation
// notifications, and delivery through the telemetry transport
// (nvk/TelemetryTransport.h).
//
// Wire format: the service's public HTTP tracking API. Events are JSON
// objects ("type", "messageId", "anonymousId", "userId", "timestamp",
// "context", "integrations" and per kind "event" and "properties",
// "traits" or "groupId"), sent in gzip batches {"batch":[...]} with POST to
// https://<api host>/batch, authorised with HTTP Basic (the write key as
// user name, no password). The write key is never logged; an empty write
// key makes a client that sends nothing. Batches stay under the service's
// 500 KB; an event over its 32 KB is left out and reported to the error
// handler (payloadUnserializable), since the service would refuse the
// whole batch for it.
//
// Threads: every call may be made from any thread. Plugins run on the
// calling thread, in the order added, with no lock of the client held;
// events are encoded and sent on the transport's uploader thread. The
// error handler is called on that thread too.

#include "nvk/Error.h"
#include "nvk/URL.h"
#include "nvk/URLRequest.h"
#include "nvk/URLSessionConfiguration.h"

#include "nvk/JSON.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class NotificationCenter;
class SegmentAnalytics;
class TelemetryTransport;
class UserDefaults;

enum class SegmentEventType { identify, track, screen, group, alias };
std::string_view toString(SegmentEventType type);

// One event as the plugins see it and as it is sent.
struct SegmentEvent {
    SegmentEventType type = SegmentEventType::track;
    std::string messageId;
    std::string anonymousId;
    std::optional<std::string> userId;
    // ISO 8601 UTC with milliseconds.
    std::string timestamp;
    // None: the event has no context (a plugin may drop it).
    std::optional<nlohmann::json> context = nlohmann::json::object();
    // track: the event name and its properties; screen: the name.
    std::string event;
    std::optional<nlohmann::json> properties;
    // identify and group.
    std::optional<nlohmann::json> traits;
    // group.
    std::string groupId;

    // The event's JSON object in the tracking API's shape.
    nlohmann::json json() const;

    // Sets the context member at a dotted key path ("user_traits.plan"),
    // creating intermediate objects; none removes the member. No effect
    // without a context.
    void setContextValue(std::string_view keyPath, std::optional<nlohmann::json> value);
};

enum class SegmentPluginType { before, enrichment, destination, after, utility };

class SegmentPlugin {
public:
    virtual ~SegmentPlugin() = default;
    virtual SegmentPluginType type() const = 0;
    // Called once when the plugin is added.
    virtual void configure(const std::shared_ptr<SegmentAnalytics>& analytics) = 0;
    virtual void update(const nlohmann::json& settings) = 0;
    // None drops the event.
    virtual std::optional<SegmentEvent> execute(SegmentEvent event) = 0;
    virtual void reset() = 0;
    virtual void flush() = 0;
    virtual void shutdown() = 0;
};

// A track call's enrichment closure; the client applies them after its
// plugins. Returning none drops the event.
using SegmentEnrichment = std::function<std::optional<SegmentEvent>(std::optional<SegmentEvent>)>;

enum class SegmentLifecycleEvents { none, all };

struct SegmentConfiguration {
    explicit SegmentConfiguration(std::string key) : writeKey(std::move(key)) {}

    std::string writeKey;
    // "Application Installed", "Application Updated", "Application
    // Opened", "Application Backgrounded".
    SegmentLifecycleEvents trackApplicationLifecycleEvents = SegmentLifecycleEvents::all;
    // Host and optional path, no scheme ("api.example.com/v1").
    std::string apiHost = "api.segment.io/v1";
    std::string cdnHost = "cdn-settings.segment.com/v1";
    std::optional<std::string> userAgent;
    // Each request the client is about to send passes through it.
    std::function<URLRequest(URLRequest)> requestFactory;
    std::function<void(const ErrorPtr&)> errorHandler;
    // A batch goes out at this many events, or after the interval.
    std::size_t flushAt = 20;
    std::chrono::milliseconds flushInterval{30000};
    // Unsent batches across launches; none keeps them in memory.
    std::optional<std::filesystem::path> storageDirectory;
    URLSessionConfiguration session = URLSessionConfiguration::defaultConfiguration();
    // Where the anonymous id and the installed version are kept (the
    // standard suite when null).
    std::shared_ptr<UserDefaults> userDefaults;
    // Where activation is announced (the default centre when null).
    NotificationCenter* notificationCenter = nullptr;
};

// The client's errors: domain "SegmentClientError".
struct SegmentClientError {
    enum class Code { networkServerRejected = 1, networkUnknown, payloadUnserializable, storageFull };
    static constexpr std::string_view errorDomain = "SegmentClientError";
    Code code;
    int status = 0;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
    std::string errorDescription() const;
};

class SegmentAnalytics : public std::enable_shared_from_this<SegmentAnalytics> {
public:
    static constexpr std::string_view kAnonymousIdKey = "com.segment.anonymousId";
    static constexpr std::string_view kVersionKey = "com.segment.version";
    static constexpr std::string_view kBuildKey = "com.segment.build";

    static std::shared_ptr<SegmentAnalytics> create(SegmentConfiguration configuration);
    ~SegmentAnalytics();
    SegmentAnalytics(const SegmentAnalytics&) = delete;
    SegmentAnalytics& operator=(const SegmentAnalytics&) = delete;

    void add(std::shared_ptr<SegmentPlugin> plugin);

    void track(std::string name, std::optional<nlohmann::json> properties = std::nullopt,
               const std::vector<SegmentEnrichment>& enrichments = {});
    void identify(std::string userId, std::optional<nlohmann::json> traits = std::nullopt);
    void group(std::string groupId, std::optional<nlohmann::json> traits = std::nullopt);
    void screen(std::string title, std::optional<nlohmann::json> properties = std::nullopt);
    // A new anonymous id, no user id or traits, and every plugin reset.
    void reset();
    // Sends what is queued and waits for it (tests, benchmarks).
    bool flush(std::chrono::milliseconds timeout);

    std::string anonymousId() const;
    std::optional<std::string> userId() const;
    const SegmentConfiguration& configuration() const noexcept { return configuration_; }
    // Null for a client without write key.
    const std::shared_ptr<TelemetryTransport>& transport() const noexcept { return transport_; }
    // "https://" + API host + "/batch".
    static std::optional<URL> batchURL(std::string_view apiHost);

    // The lifecycle handlers (called by the notification observers).
    void applicationDidBecomeActive();
    void applicationDidResignActive();

private:
    explicit SegmentAnalytics(SegmentConfiguration configuration);
    void startLifecycleTracking();
    void process(SegmentEvent event, const std::vector<SegmentEnrichment>& enrichments);
    SegmentEvent makeEvent(SegmentEventType type);
    void reportError(ErrorPtr error) const;

    struct Lifecycle;

    const SegmentConfiguration configuration_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<TelemetryTransport> transport_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SegmentPlugin>> plugins_;
    std::string anonymousId_;
    std::optional<std::string> userId_;
    std::optional<nlohmann::json> traits_;
    std::shared_ptr<Lifecycle> lifecycle_;
};

}  // namespace nvk
