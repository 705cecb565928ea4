/*
 * Turns track, identify, screen and group calls into JSON events and hands them to a transport
 * that posts them in batches over HTTPS. A call stamps its event with the current identity, passes
 * it through the plugins and the call's closures, and queues it; the JSON is written only when the
 * transport encodes the payload. Identity and plugin list share mutex_, which is released before a
 * plugin is called, so a plugin may call back into the client. Without a write key or a usable
 * host there is no transport, and events end after the plugins.
 */
#include "nvk/SegmentAnalytics.h"

#include "nvk/Bundle.h"
#include "nvk/NSApplication.h"
#include "nvk/NotificationCenter.h"
#include "nvk/PropertyList.h"
#include "nvk/TelemetryTransport.h"
#include "nvk/UUID.h"
#include "nvk/UserDefaults.h"

#include <openssl/evp.h>

#include <ctime>
#include <utility>

namespace nvk {

namespace {

// Basic credentials with the key as user name and an empty password, hence the colon.
// EVP_EncodeBlock writes four characters for every three bytes begun, plus a NUL: the four bytes
// "abc:" need 4 * 2 + 1 = 9. The returned length, here 8, leaves the NUL out, so the resize cuts
// it off.
std::string basicAuthorization(const std::string& writeKey) {
    const std::string credentials = writeKey + ":";
    std::string text(4 * ((credentials.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(credentials.data()),
                                       static_cast<int>(credentials.size()));
    text.resize(static_cast<std::size_t>(length));
    return "Basic " + text;
}

// UTC time in 24 characters: 19 from strftime and 5 for the fraction, where 7 ms is written as
// .007Z. Both parts come from one clock reading, so they cannot disagree about the second.
std::string iso8601Now() {
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    const auto written = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis % 1000));
    return std::string(text, written) + fraction;
}

std::optional<std::string> bundleString(std::string_view key) {
    const auto bundle = Bundle::main();
    if (!bundle) return std::nullopt;
    const auto* value = bundle->objectForInfoDictionaryKey(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

std::optional<std::string> storedString(const UserDefaults& defaults, std::string_view key) {
    const auto value = defaults.object(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

// The tracking API refuses (400) a whole batch over 500 KB or holding an
// event over 32 KB.
constexpr std::size_t kMaxBatchBytes = 500 * 1000 - 2;  // the closing "]}" comes after the limit check
constexpr std::size_t kMaxEventBytes = 32 * 1000;

// One event, encoded on the uploader thread. An event over the service's
// limit is left out of its batch and reported, so it does not get the
// batch refused.
class SegmentPayload final : public TelemetryPayload {
public:
    SegmentPayload(SegmentEvent event, std::weak_ptr<const SegmentAnalytics> client)
        : event_(std::move(event)), client_(std::move(client)) {}
    // Appends to a buffer that may already hold earlier events, so the size is measured from the
    // old end. An event of exactly 32,000 bytes stays; one byte more and the buffer is cut back to
    // its old length.
    void encode(std::string& out) const override {
        const std::size_t before = out.size();
        // The replace handler substitutes U+FFFD for invalid UTF-8, where the default one would
        // make dump throw.
        out += event_.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (out.size() - before <= kMaxEventBytes) return;
        out.resize(before);
        // The payload holds its client weakly; if the client is gone, the event is left out
        // without a report.
        const auto client = client_.lock();
        if (client && client->configuration().errorHandler) {
            client->configuration().errorHandler(
                makeError(SegmentClientError{SegmentClientError::Code::payloadUnserializable, 0}));
        }
    }

private:
    SegmentEvent event_;
    std::weak_ptr<const SegmentAnalytics> client_;
};

}  // namespace

std::string_view toString(SegmentEventType type) {
    switch (type) {
    case SegmentEventType::identify: return "identify";
    case SegmentEventType::track: return "track";
    case SegmentEventType::screen: return "screen";
    case SegmentEventType::group: return "group";
    case SegmentEventType::alias: return "alias";
    }
    return "track";
}

std::string SegmentClientError::errorDescription() const {
    switch (code) {
    case Code::networkServerRejected: return "The analytics service refused a batch (status " + std::to_string(status) + ")";
    case Code::networkUnknown: return "A batch could not be delivered";
    case Code::payloadUnserializable: return "An event could not be serialized";
    case Code::storageFull: return "The event queue is full";
    }
    return "Analytics client error";
}

// Absent context, properties or traits are written as empty objects, while an absent userId is
// left out. The event field doubles as the screen title, so a screen writes it as "name" and a
// track as "event". An alias adds nothing to the common members.
nlohmann::json SegmentEvent::json() const {
    nlohmann::json object = nlohmann::json::object();
    object["type"] = toString(type);
    object["messageId"] = messageId;
    object["anonymousId"] = anonymousId;
    if (userId) object["userId"] = *userId;
    object["timestamp"] = timestamp;
    object["context"] = context.value_or(nlohmann::json::object());
    object["integrations"] = nlohmann::json::object();
    switch (type) {
    case SegmentEventType::track:
        object["event"] = event;
        object["properties"] = properties.value_or(nlohmann::json::object());
        break;
    case SegmentEventType::screen:
        object["name"] = event;
        object["properties"] = properties.value_or(nlohmann::json::object());
        break;
    case SegmentEventType::identify: object["traits"] = traits.value_or(nlohmann::json::object()); break;
    case SegmentEventType::group:
        object["groupId"] = groupId;
        object["traits"] = traits.value_or(nlohmann::json::object());
        break;
    case SegmentEventType::alias: break;
    }
    return object;
}

// Walks a dotted path and sets the last member or, for nullopt, erases it: "user_traits.plan_type"
// steps into user_traits, then sets plan_type there. A missing or non-object member on the way
// becomes an object when setting and ends the walk when removing. Does nothing if the event has no
// context.
void SegmentEvent::setContextValue(std::string_view keyPath, std::optional<nlohmann::json> value) {
    if (!context) return;
    if (!context->is_object()) *context = nlohmann::json::object();
    nlohmann::json* node = &*context;
    while (true) {
        const auto dot = keyPath.find('.');
        const std::string key(keyPath.substr(0, dot));
        if (dot == std::string_view::npos) {
            if (value) {
                (*node)[key] = std::move(*value);
            } else {
                node->erase(key);
            }
            return;
        }
        const auto found = node->find(key);
        if (found == node->end() || !found->is_object()) {
            if (!value) return;  // nothing to remove below a missing member
            (*node)[key] = nlohmann::json::object();
        }
        node = &(*node)[key];
        keyPath.remove_prefix(dot + 1);
    }
}

// Keeps the two notification observers and whether the application has resigned active since this
// client was created. The mutex guards the flag.
struct SegmentAnalytics::Lifecycle {
    std::mutex mutex;
    bool wasBackgrounded = false;
    NotificationObservation becameActive;
    NotificationObservation resignedActive;
};

// Expects a host without a scheme; a path after it is kept, so /ces/v1 becomes /ces/v1/batch. An
// empty host, one with "://" or one that does not parse gives nullopt, and create then builds no
// transport.
std::optional<URL> SegmentAnalytics::batchURL(std::string_view apiHost) {
    if (apiHost.empty() || apiHost.find("://") != std::string_view::npos) return std::nullopt;
    auto url = URL::parse("https://" + std::string(apiHost) + "/batch");
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

// The defaults_ initializer reads configuration_, because the parameter has been moved from by
// then. This needs configuration_ to stay declared before defaults_, as members are initialized in
// declaration order.
SegmentAnalytics::SegmentAnalytics(SegmentConfiguration configuration)
    : configuration_(std::move(configuration)),
      defaults_(configuration_.userDefaults ? configuration_.userDefaults : UserDefaults::standard()),
      lifecycle_(std::make_shared<Lifecycle>()) {}

SegmentAnalytics::~SegmentAnalytics() = default;

// The order of steps matters: lifecycle tracking may send an install or update event at once,
// which needs the anonymous id set and the transport in place, or process would drop it. Such an
// event passes no plugins, since add can only be called after create has returned.
std::shared_ptr<SegmentAnalytics> SegmentAnalytics::create(SegmentConfiguration configuration) {
    std::shared_ptr<SegmentAnalytics> client(new SegmentAnalytics(std::move(configuration)));
    const auto& settings = client->configuration_;

    if (auto stored = client->defaults_ ? storedString(*client->defaults_, kAnonymousIdKey) : std::nullopt) {
        client->anonymousId_ = *stored;
    } else {
        client->anonymousId_ = UUID().uuidString();
        if (client->defaults_) client->defaults_->set(PropertyList(client->anonymousId_), kAnonymousIdKey);
    }

    const auto endpoint = batchURL(settings.apiHost);
    if (!settings.writeKey.empty() && endpoint) {
        TelemetryTransportConfiguration delivery(*endpoint);
        delivery.name = "segment";
        delivery.batchMember = "batch";
        delivery.headerFields.emplace_back("Authorization", basicAuthorization(settings.writeKey));
        if (settings.userAgent) delivery.headerFields.emplace_back("User-Agent", *settings.userAgent);
        if (settings.requestFactory) {
            delivery.prepareRequest = [factory = settings.requestFactory](URLRequest& request) {
                request = factory(request);
            };
        }
        // The client owns the transport, so a strong reference in the transport's callback would
        // keep both alive.
        std::weak_ptr<SegmentAnalytics> weak = client;
        delivery.onFailure = [weak](int status, bool willRetry) {
            const auto strong = weak.lock();
            if (!strong) return;
            // Only a final refusal counts as rejected: 400 without a retry gives
            // networkServerRejected, while 503 with a retry ahead, or status 0, gives
            // networkUnknown.
            const auto code = status == 0 || willRetry ? SegmentClientError::Code::networkUnknown
                                                       : SegmentClientError::Code::networkServerRejected;
            strong->reportError(makeError(SegmentClientError{code, status}));
        };
        delivery.maxBatchItems = std::max<std::size_t>(1, settings.flushAt);
        delivery.maxBatchBytes = kMaxBatchBytes;
        delivery.uploadInterval = settings.flushInterval;
        delivery.spoolDirectory = settings.storageDirectory;
        delivery.session = settings.session;
        client->transport_ = std::make_shared<TelemetryTransport>(std::move(delivery));
    }

    if (settings.trackApplicationLifecycleEvents == SegmentLifecycleEvents::all) client->startLifecycleTracking();
    return client;
}

// No stored build means installed; a different build or version means updated, so going from build
// 12 to 13 counts even under the same version. Without defaults there is nothing to compare with,
// and neither event is tracked.
void SegmentAnalytics::startLifecycleTracking() {
    // Installed or updated, against the version this client saw last.
    const auto version = bundleString("CFBundleShortVersionString");
    const auto build = bundleString("CFBundleVersion");
    if (defaults_) {
        const auto previousVersion = storedString(*defaults_, kVersionKey);
        const auto previousBuild = storedString(*defaults_, kBuildKey);
        if (!previousBuild) {
            track("Application Installed", nlohmann::json{{"version", version.value_or("")}, {"build", build.value_or("")}});
        } else if (*previousBuild != build.value_or("") || previousVersion.value_or("") != version.value_or("")) {
            track("Application Updated",
                  nlohmann::json{{"previous_version", previousVersion.value_or("")},
                                 {"previous_build", *previousBuild},
                                 {"version", version.value_or("")},
                                 {"build", build.value_or("")}});
        }
        defaults_->set(PropertyList(version.value_or("")), kVersionKey);
        defaults_->set(PropertyList(build.value_or("")), kBuildKey);
    }

    auto& center = configuration_.notificationCenter ? *configuration_.notificationCenter
                                                     : NotificationCenter::defaultCenter();
    // The client holds the observations, so their callbacks refer to it weakly and do nothing once
    // it is gone.
    std::weak_ptr<SegmentAnalytics> weak = weak_from_this();
    std::lock_guard lock(lifecycle_->mutex);
    lifecycle_->becameActive = center.addObserver(std::string(NSApplication::didBecomeActiveNotification), nullptr,
                                                  [weak](const Notification&) {
                                                      if (auto strong = weak.lock()) strong->applicationDidBecomeActive();
                                                  });
    lifecycle_->resignedActive = center.addObserver(std::string(NSApplication::didResignActiveNotification), nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto strong = weak.lock()) strong->applicationDidResignActive();
                                                    });
}

// Activations before the first resignation report version and build. Later ones report
// from_background as true without them, since the flag is never set back.
void SegmentAnalytics::applicationDidBecomeActive() {
    bool fromBackground = false;
    {
        std::lock_guard lock(lifecycle_->mutex);
        fromBackground = lifecycle_->wasBackgrounded;
    }
    nlohmann::json properties{{"from_background", fromBackground}};
    if (!fromBackground) {
        properties["version"] = bundleString("CFBundleShortVersionString").value_or("");
        properties["build"] = bundleString("CFBundleVersion").value_or("");
    }
    track("Application Opened", std::move(properties));
}

void SegmentAnalytics::applicationDidResignActive() {
    {
        std::lock_guard lock(lifecycle_->mutex);
        lifecycle_->wasBackgrounded = true;
    }
    track("Application Backgrounded");
}

// The plugin is configured before it is listed, so process cannot hand it an event too early, and
// outside the lock, so configure may call the client. Within a stage, plugins run in the order
// added.
void SegmentAnalytics::add(std::shared_ptr<SegmentPlugin> plugin) {
    if (!plugin) return;
    plugin->configure(shared_from_this());
    std::lock_guard lock(mutex_);
    plugins_.push_back(std::move(plugin));
}

// Ids and traits are copied under one lock, so an event cannot mix the identity from before a
// reset with the one after it.
SegmentEvent SegmentAnalytics::makeEvent(SegmentEventType type) {
    SegmentEvent event;
    event.type = type;
    event.messageId = UUID().uuidString();
    event.timestamp = iso8601Now();
    {
        std::lock_guard lock(mutex_);
        event.anonymousId = anonymousId_;
        event.userId = userId_;
        // Stored traits travel in the context of other events; identify and group write a traits
        // member of their own.
        if (traits_ && type != SegmentEventType::identify && type != SegmentEventType::group) {
            (*event.context)["traits"] = *traits_;
        }
    }
    auto& context = *event.context;
    context["library"] = {{"name", "nvk-segment-client"}, {"version", "1.0"}};
    if (configuration_.userAgent) context["userAgent"] = *configuration_.userAgent;
    return event;
}

void SegmentAnalytics::track(std::string name, std::optional<nlohmann::json> properties,
                             const std::vector<SegmentEnrichment>& enrichments) {
    auto event = makeEvent(SegmentEventType::track);
    event.event = std::move(name);
    event.properties = std::move(properties);
    process(std::move(event), enrichments);
}

// Stores the identity before building the event, so the event already carries the new user id.
// Given traits replace the stored ones as a whole; nullopt leaves those in place.
void SegmentAnalytics::identify(std::string userId, std::optional<nlohmann::json> traits) {
    {
        std::lock_guard lock(mutex_);
        userId_ = userId;
        if (traits) traits_ = *traits;
    }
    auto event = makeEvent(SegmentEventType::identify);
    event.traits = std::move(traits);
    process(std::move(event), {});
}

void SegmentAnalytics::group(std::string groupId, std::optional<nlohmann::json> traits) {
    auto event = makeEvent(SegmentEventType::group);
    event.groupId = std::move(groupId);
    event.traits = std::move(traits);
    process(std::move(event), {});
}

void SegmentAnalytics::screen(std::string title, std::optional<nlohmann::json> properties) {
    auto event = makeEvent(SegmentEventType::screen);
    event.event = std::move(title);
    event.properties = std::move(properties);
    process(std::move(event), {});
}

// Stores the new anonymous id in the defaults too, so the next client loads it. Events already
// queued keep the old identity, as each has its own copy. Plugins are told last, without the lock.
void SegmentAnalytics::reset() {
    std::vector<std::shared_ptr<SegmentPlugin>> plugins;
    std::string anonymousId = UUID().uuidString();
    {
        std::lock_guard lock(mutex_);
        userId_.reset();
        traits_.reset();
        anonymousId_ = anonymousId;
        plugins = plugins_;
    }
    if (defaults_) defaults_->set(PropertyList(anonymousId), kAnonymousIdKey);
    for (const auto& plugin : plugins) plugin->reset();
}

// Plugins go first, so events they track while flushing are queued before the transport is
// flushed. Without a transport nothing is waiting to be sent, and the result is true.
bool SegmentAnalytics::flush(std::chrono::milliseconds timeout) {
    std::vector<std::shared_ptr<SegmentPlugin>> plugins;
    {
        std::lock_guard lock(mutex_);
        plugins = plugins_;
    }
    for (const auto& plugin : plugins) plugin->flush();
    return !transport_ || transport_->flush(timeout);
}

std::string SegmentAnalytics::anonymousId() const {
    std::lock_guard lock(mutex_);
    return anonymousId_;
}

std::optional<std::string> SegmentAnalytics::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

// Runs the event through the before and enrichment plugins, the closures and the after plugins,
// then queues it. An empty optional at any step drops the event, and no later step sees it. The
// list is copied first, so a plugin added meanwhile misses this event.
void SegmentAnalytics::process(SegmentEvent event, const std::vector<SegmentEnrichment>& enrichments) {
    std::vector<std::shared_ptr<SegmentPlugin>> plugins;
    {
        std::lock_guard lock(mutex_);
        plugins = plugins_;
    }
    std::optional<SegmentEvent> current(std::move(event));
    // Plugins by stage: before, enrichment, then the call's closures.
    for (const auto stage : {SegmentPluginType::before, SegmentPluginType::enrichment}) {
        for (const auto& plugin : plugins) {
            if (!current) return;
            if (plugin->type() == stage) current = plugin->execute(std::move(*current));
        }
    }
    for (const auto& enrichment : enrichments) {
        if (!current) return;
        if (enrichment) current = enrichment(std::move(current));
    }
    if (!current) return;
    for (const auto& plugin : plugins) {
        if (!current) return;
        // After plugins run before the event is queued, so they can still change or drop it.
        if (plugin->type() == SegmentPluginType::after) current = plugin->execute(std::move(*current));
    }
    if (!current || !transport_) return;
    // The payload takes over the event but refers to the client weakly, so waiting events do not
    // keep a released client alive.
    if (!transport_->enqueue(std::make_unique<const SegmentPayload>(std::move(*current), weak_from_this()))) {
        reportError(makeError(SegmentClientError{SegmentClientError::Code::storageFull, 0}));
    }
}

void SegmentAnalytics::reportError(ErrorPtr error) const {
    if (configuration_.errorHandler) configuration_.errorHandler(error);
}

}  // namespace nvk
