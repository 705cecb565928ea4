#include "nvk/SentrySDK.h"

#include "CrashHandler.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/SentryCrashRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace nvk::sentry {

namespace {

constexpr const char* kRecordFileName = "crash-record";

std::string readRecordFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < kMaxCrashRecordBytes) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

void makePrivateDirectory(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    ::chmod(path.c_str(), 0700);
}

}  // namespace

Client::Client(Options options) : options_(std::move(options)), scope_(options_.maxBreadcrumbs) {
    dsn_ = Dsn::parse(options_.dsn);
    if (dsn_) transport_ = options_.transport ? options_.transport : makeDefaultTransport(*dsn_, options_);
}

std::shared_ptr<Client> Client::start(Options options, bool installsHandlers) {
    auto client = std::make_shared<Client>(std::move(options));
    client->readPreviousCrash();
    const auto& opts = client->options_;
    if (installsHandlers && opts.enableCrashHandler && !opts.cacheDirectoryPath.empty()) {
        makePrivateDirectory(opts.cacheDirectoryPath);
        client->recordsBreadcrumbs_ = detail::installCrashHandlers(
            (std::filesystem::path(opts.cacheDirectoryPath) / kRecordFileName).string(),
            opts.releaseName.value_or(""), opts.environment, opts.enableUncaughtNSExceptionReporting);
    }
    if (client->lastRunCrash_) {
        // Delivered off the starting thread, like a report that the client
        // finished reading.
        auto crash = *client->lastRunCrash_;
        std::weak_ptr<Client> weak = client;
        GlobalConcurrentExecutor::shared().enqueue([weak, crash] {
            auto self = weak.lock();
            if (!self) return;
            self->send(std::make_shared<const Event>(crash));
            if (self->options_.onCrashedLastRun) self->options_.onCrashedLastRun(crash);
        });
    }
    return client;
}

void Client::readPreviousCrash() {
    if (options_.cacheDirectoryPath.empty()) return;
    const auto path = std::filesystem::path(options_.cacheDirectoryPath) / kRecordFileName;
    const std::string bytes = readRecordFile(path);
    if (bytes.empty()) return;
    std::error_code error;
    std::filesystem::remove(path, error);
    const auto record = parseCrashRecord(bytes);
    if (!record) return;
    lastRunCrash_ = crashEvent(*record);
    startUpCrash_ = record->uptimeMilliseconds && *record->uptimeMilliseconds < kStartUpCrashMilliseconds;
}

double Client::draw() const {
    if (options_.random) return options_.random();
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

void Client::send(const Event& event, const std::string& itemType, std::string payload) {
    if (!isEnabled()) return;
    Envelope envelope{event.eventId, {EnvelopeItem{itemType, std::move(payload)}}};
    transport_->send(envelope);
}

void Client::send(std::shared_ptr<const Event> event) {
    if (!isEnabled()) return;
    Envelope envelope{event->eventId, {EnvelopeItem{"event", {}, std::move(event)}}};
    transport_->send(envelope);
}

std::string Client::capture(const NSException& exception) {
    Event event;
    event.level = Level::error;
    ExceptionValue value{exception.name, exception.reason, Mechanism{"nsexception", true, std::nullopt, std::nullopt},
                         {}};
    for (auto it = exception.callStackReturnAddresses.rbegin(); it != exception.callStackReturnAddresses.rend(); ++it) {
        value.frames.push_back(StackFrame{*it, std::nullopt});
    }
    event.exceptions.push_back(std::move(value));
    return capture(std::move(event));
}

std::string Client::capture(Event event, const std::function<void(Scope&)>& scopeCallback) {
    if (!isEnabled()) return {};
    if (scopeCallback) {
        Scope scope = scopeSnapshot();
        scopeCallback(scope);
        scope.applyTo(event);
    } else {
        std::lock_guard lock(scopeMutex_);
        scope_.applyTo(event);
    }
    if (!event.releaseName) event.releaseName = options_.releaseName;
    if (!event.environment) event.environment = options_.environment;
    const std::string eventId = event.eventId;
    send(std::make_shared<const Event>(std::move(event)));
    return eventId;
}

void Client::addBreadcrumb(Breadcrumb breadcrumb) {
    // Without a DSN the trail is still kept for the crash record, which a
    // later start may send.
    if (!isEnabled() && !recordsBreadcrumbs_) return;
    if (options_.beforeBreadcrumb) {
        auto kept = options_.beforeBreadcrumb(std::move(breadcrumb));
        if (!kept) return;
        breadcrumb = std::move(*kept);
    }
    if (recordsBreadcrumbs_) detail::recordBreadcrumb(breadcrumb);
    if (!isEnabled()) return;
    std::lock_guard lock(scopeMutex_);
    scope_.addBreadcrumb(std::move(breadcrumb));
}

void Client::configureScope(const std::function<void(Scope&)>& callback) {
    std::lock_guard lock(scopeMutex_);
    callback(scope_);
}

void Client::setUser(std::optional<User> user) {
    std::lock_guard lock(scopeMutex_);
    scope_.setUser(std::move(user));
}

Scope Client::scopeSnapshot() const {
    std::lock_guard lock(scopeMutex_);
    return scope_;
}

SpanPtr Client::startTransaction(std::string name, std::string operation) {
    return startTransaction(TransactionContext{std::move(name), std::move(operation)});
}

SpanPtr Client::startTransaction(TransactionContext context) {
    bool sampled = false;
    switch (context.parentSampled) {
        case SampleDecision::yes: sampled = true; break;
        case SampleDecision::no: sampled = false; break;
        case SampleDecision::undecided:
            sampled = options_.tracesSampleRate && *options_.tracesSampleRate > draw();
            break;
    }
    Span::Record record{context.traceId, context.spanId, context.parentSpanId, context.operation, std::nullopt,
                        SpanStatus::undefined, Clock::now(), std::nullopt};
    return std::make_shared<Span>(weak_from_this(), nullptr, std::move(record), sampled && isEnabled(),
                                  context.name);
}

void Client::sendTransaction(const Span& transaction, const Span::Record& record,
                             const std::vector<Span::Record>& children) {
    Event event;
    event.timestamp = record.end;
    {
        std::lock_guard lock(scopeMutex_);
        event.tags = scope_.tags();
    }
    auto spanJSON = [](const Span::Record& span) {
        nlohmann::json json = {{"trace_id", span.traceId},
                               {"span_id", span.spanId},
                               {"op", span.operation},
                               {"status", toString(span.status)},
                               {"start_timestamp", timestampSeconds(span.start)}};
        if (span.end) json["timestamp"] = timestampSeconds(*span.end);
        if (span.parentSpanId) json["parent_span_id"] = *span.parentSpanId;
        if (span.origin) json["origin"] = *span.origin;
        return json;
    };
    nlohmann::json json = {{"type", "transaction"},
                           {"event_id", event.eventId},
                           {"platform", "native"},
                           {"transaction", transaction.transactionName()},
                           {"start_timestamp", timestampSeconds(record.start)},
                           {"timestamp", timestampSeconds(record.end.value_or(Clock::now()))},
                           {"environment", options_.environment}};
    if (options_.releaseName) json["release"] = *options_.releaseName;
    if (!event.tags.empty()) json["tags"] = event.tags;
    auto trace = spanJSON(record);
    trace.erase("start_timestamp");
    trace.erase("timestamp");
    json["contexts"] = {{"trace", trace}};
    nlohmann::json spans = nlohmann::json::array();
    for (const auto& child : children) spans.push_back(spanJSON(child));
    json["spans"] = spans;
    send(event, "transaction", dumpJSON(json));
}

bool Client::flush(double timeoutSeconds) { return transport_ ? transport_->flush(timeoutSeconds) : true; }

// The process-wide client.

namespace {

std::mutex& sdkMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<Client>& sdkClient() {
    static auto* client = new std::shared_ptr<Client>();
    return *client;
}

std::mutex& startMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

}  // namespace

void SentrySDK::start(const std::function<void(Options&)>& configureOptions) {
    // Held for the whole start, so that two starts never read the crash
    // record or arm the handlers twice; the options function may log
    // (and so reach the client), which takes only the client mutex.
    std::lock_guard starting(startMutex());
    {
        std::lock_guard lock(sdkMutex());
        if (sdkClient()) return;
    }
    Options options;
    if (configureOptions) configureOptions(options);
    auto client = Client::start(std::move(options), true);
    std::lock_guard lock(sdkMutex());
    if (!sdkClient()) sdkClient() = std::move(client);
}

std::shared_ptr<Client> SentrySDK::currentClient() {
    std::lock_guard lock(sdkMutex());
    return sdkClient();
}

bool SentrySDK::isEnabled() {
    auto client = currentClient();
    return client && client->isEnabled();
}

bool SentrySDK::crashedLastRun() {
    auto client = currentClient();
    return client && client->crashedLastRun();
}

bool SentrySDK::detectedStartUpCrash() {
    auto client = currentClient();
    return client && client->detectedStartUpCrash();
}

std::string SentrySDK::capture(const NSException& exception) {
    auto client = currentClient();
    return client ? client->capture(exception) : std::string();
}

std::string SentrySDK::capture(Event event, const std::function<void(Scope&)>& scopeCallback) {
    auto client = currentClient();
    return client ? client->capture(std::move(event), scopeCallback) : std::string();
}

void SentrySDK::addBreadcrumb(Breadcrumb breadcrumb) {
    if (auto client = currentClient()) client->addBreadcrumb(std::move(breadcrumb));
}

void SentrySDK::configureScope(const std::function<void(Scope&)>& callback) {
    if (auto client = currentClient()) client->configureScope(callback);
}

void SentrySDK::setUser(std::optional<User> user) {
    if (auto client = currentClient()) client->setUser(std::move(user));
}

SpanPtr SentrySDK::startTransaction(std::string name, std::string operation) {
    auto client = currentClient();
    return client ? client->startTransaction(std::move(name), std::move(operation)) : nullptr;
}

SpanPtr SentrySDK::startTransaction(TransactionContext context) {
    auto client = currentClient();
    return client ? client->startTransaction(std::move(context)) : nullptr;
}

void SentrySDK::close() {
    std::shared_ptr<Client> client;
    {
        std::lock_guard lock(sdkMutex());
        client.swap(sdkClient());
    }
}

bool SentrySDK::flush(double timeoutSeconds) {
    auto client = currentClient();
    return client ? client->flush(timeoutSeconds) : true;
}

}  // namespace nvk::sentry
