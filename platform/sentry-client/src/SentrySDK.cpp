/*
 * Runs the crash-reporting client and the process-wide access to it. Starting a client first reads
 * and queues the crash record of an earlier run, then arms the handlers that will write the next
 * one. After that, captured events take tags and other context from a scope guarded by a mutex and
 * go to the transport as envelopes, while breadcrumbs go to the scope and, when the handlers are
 * armed, to the crash ring. The static functions fetch the current client under a lock and forward
 * to it, and do nothing or return an empty answer when there is none.
 */
#include "nvk/SentrySDK.h"

#include "CrashHandler.h"
#include "nvk/GlobalConcurrentExecutor.h"
#include "nvk/SentryCrashRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace nvk::sentry {

namespace {

// Used both to arm the handlers and to read the record at the next start; the two must name the
// same file.
constexpr const char* kRecordFileName = "crash-record";

struct RecordFile {
    std::string bytes;
    // Identifies the file read, so that only that one is removed.
    dev_t device = 0;
    ino_t inode = 0;
};

// The record at path. Anything there that is not a regular file (a FIFO
// would block the start, a link leads elsewhere) is removed unread, so
// that the handlers can make the file again.
std::optional<RecordFile> readRecordFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a link in
    // the last part of the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        // The path is examined again with lstat because a link never gave a descriptor to fstat. A
        // regular file that could not be opened is left in place, and a missing one makes lstat
        // fail.
        if (struct stat named {}; ::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            ::unlink(path.c_str());
        }
        return std::nullopt;
    }
    RecordFile record{{}, status.st_dev, status.st_ino};
    char buffer[8192];
    // The last read may go past the limit by less than one buffer; parseCrashRecord cuts the
    // excess.
    while (record.bytes.size() < kMaxCrashRecordBytes) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        // A read broken off by a signal is tried again; another error ends the loop and keeps what
        // was read so far.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        record.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return record;
}

// Removes the record read, unless another start has made a new one there
// meanwhile.
void removeRecordFile(const std::filesystem::path& path, const RecordFile& read) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == read.device && named.st_ino == read.inode) {
        ::unlink(path.c_str());
    }
}

// The mode is set even when the folder already existed, since creating it applies only the umask.
// Failures are not reported here; if the folder is unusable, opening the record file fails and
// installCrashHandlers returns false.
void makePrivateDirectory(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    ::chmod(path.c_str(), 0700);
}

}  // namespace

// scope_ reads options_, so options_ must be declared first in the class: members are initialised
// in declaration order. A DSN that is empty or does not parse leaves no transport, and in the
// second case the reason is in configurationError_.
Client::Client(Options options) : options_(std::move(options)), scope_(options_.maxBreadcrumbs) {
    if (!options_.dsn.empty()) dsn_ = Dsn::parse(options_.dsn, &configurationError_);
    if (dsn_) transport_ = options_.transport ? options_.transport : makeDefaultTransport(*dsn_, options_);
}

std::shared_ptr<Client> Client::start(Options options, bool installsHandlers) {
    auto client = std::make_shared<Client>(std::move(options));
    // Must come before the handlers are installed, because installing them truncates the record
    // file and would erase the crash of the last run.
    client->readPreviousCrash();
    const auto& opts = client->options_;
    if (installsHandlers && opts.enableCrashHandler && !opts.cacheDirectoryPath.empty()) {
        // The record file is opened inside this folder, so the folder has to exist first.
        makePrivateDirectory(opts.cacheDirectoryPath);
        client->recordsBreadcrumbs_ = detail::installCrashHandlers(
            (std::filesystem::path(opts.cacheDirectoryPath) / kRecordFileName).string(),
            opts.releaseName.value_or(""), opts.environment, opts.enableUncaughtNSExceptionReporting);
    }
    if (client->lastRunCrash_ && client->options_.onCrashedLastRun) {
        // Handed over off the starting thread, like a report that the
        // client finished reading (it was sent while being read).
        auto crash = *client->lastRunCrash_;
        // Weak, so that a queued callback does not keep a closed client alive; if the client is
        // gone by then, the callback is not made.
        std::weak_ptr<Client> weak = client;
        GlobalConcurrentExecutor::shared().enqueue([weak, crash] {
            if (auto self = weak.lock()) self->options_.onCrashedLastRun(crash);
        });
    }
    return client;
}

// The record is removed only once its event is in the transport's spool
// (written on this thread): a start that ends or crashes at once leaves
// the report to the next one. A report sent and still in the spool goes
// again; its id, made from the record, lets the service drop the copy.
void Client::readPreviousCrash() {
    if (options_.cacheDirectoryPath.empty()) return;
    const auto path = std::filesystem::path(options_.cacheDirectoryPath) / kRecordFileName;
    const auto file = readRecordFile(path);
    // Empty: the record of a process that did not crash, or of one still
    // running on the same folder.
    if (!file || file->bytes.empty()) return;
    const auto record = parseCrashRecord(file->bytes);
    if (record) {
        Event event = crashEvent(*record);
        // Replaces the event's own id with one that a second reading of the same record would give
        // again.
        event.eventId = crashRecordEventId(file->bytes);
        lastRunCrash_ = std::move(event);
        // A record without an uptime does not count as a crash at start-up.
        startUpCrash_ = record->uptimeMilliseconds && *record->uptimeMilliseconds < kStartUpCrashMilliseconds;
        // Without a transport to send it, the crash is still kept in lastRunCrash_ for the
        // callback and crashedLastRun.
        if (isEnabled()) {
            auto shared = std::make_shared<const Event>(*lastRunCrash_);
            transport_->sendStored(Envelope{shared->eventId, {EnvelopeItem{"event", {}, shared}}});
        }
    }
    // Reached for a record that could not be parsed too, so that a broken one is not read again at
    // each start.
    removeRecordFile(path, *file);
}

// A number from 0 up to but not including 1, from the options' own source when one is set. The
// generator is per thread and so needs no lock.
double Client::draw() const {
    if (options_.random) return options_.random();
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The shift keeps 53 bits, as many as a double holds exactly, and the factor is 2 to the power
    // of -53. The largest result is therefore just below 1, so a sample rate of 1 accepts each
    // draw and a rate of 0 accepts none.
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

void Client::send(const Event& event, const std::string& itemType, std::string payload) {
    if (!isEnabled()) return;
    Envelope envelope{event.eventId, {EnvelopeItem{itemType, std::move(payload)}}};
    transport_->send(envelope);
}

void Client::send(std::shared_ptr<const Event> event) {
    if (!isEnabled()) return;
    // Braced initialisers are evaluated from left to right, so the id is read before event is
    // moved from. Changing the order of these fields would read a null pointer.
    Envelope envelope{event->eventId, {EnvelopeItem{"event", {}, std::move(event)}}};
    transport_->send(envelope);
}

std::string Client::capture(const NSException& exception) {
    Event event;
    event.level = Level::error;
    ExceptionValue value{exception.name, exception.reason, Mechanism{"nsexception", true, std::nullopt, std::nullopt},
                         {}};
    // Reversed like the frames in crashEvent, so that the oldest call comes first.
    for (auto it = exception.callStackReturnAddresses.rbegin(); it != exception.callStackReturnAddresses.rend(); ++it) {
        value.frames.push_back(StackFrame{*it, std::nullopt});
    }
    event.exceptions.push_back(std::move(value));
    return capture(std::move(event));
}

// Completes the event from the scope and returns its id, or an empty string when the client is not
// enabled. A callback changes a copy of the scope, so its changes reach this event alone.
std::string Client::capture(Event event, const std::function<void(Scope&)>& scopeCallback) {
    if (!isEnabled()) return {};
    if (scopeCallback) {
        // The lock is released once the copy is made, so the callback may itself use the client.
        Scope scope = scopeSnapshot();
        scopeCallback(scope);
        scope.applyTo(event);
    } else {
        std::lock_guard lock(scopeMutex_);
        scope_.applyTo(event);
    }
    // A release or environment already on the event wins over the options.
    if (!event.releaseName) event.releaseName = options_.releaseName;
    if (!event.environment) event.environment = options_.environment;
    // Copied before the event is moved into the shared pointer.
    const std::string eventId = event.eventId;
    send(std::make_shared<const Event>(std::move(event)));
    return eventId;
}

void Client::addBreadcrumb(Breadcrumb breadcrumb) {
    // Without a DSN the trail is still kept for the crash record, which a
    // later start may send.
    if (!isEnabled() && !recordsBreadcrumbs_) return;
    // The hook runs before both destinations, so a breadcrumb it drops or changes reaches neither
    // the crash ring nor the scope in its first form.
    if (options_.beforeBreadcrumb) {
        auto kept = options_.beforeBreadcrumb(std::move(breadcrumb));
        if (!kept) return;
        breadcrumb = std::move(*kept);
    }
    // Must precede the move into the scope below, which empties the breadcrumb.
    if (recordsBreadcrumbs_) detail::recordBreadcrumb(breadcrumb);
    if (!isEnabled()) return;
    std::lock_guard lock(scopeMutex_);
    scope_.addBreadcrumb(std::move(breadcrumb));
}

// The callback runs with scopeMutex_ held, so it should work on the scope it is given and not call
// methods of this client that lock the same mutex, such as setUser or addBreadcrumb.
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

// A decision made by the parent is followed as it is; only an undecided one is drawn. With a rate
// of 0.25 a draw of 0.1 is sampled and one of 0.25 is not, and without a rate nothing is sampled.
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
    // The span gets a weak reference, so an unfinished one does not keep the client alive.
    // weak_from_this needs the client to be owned by a shared_ptr, as Client::start arranges.
    return std::make_shared<Span>(weak_from_this(), nullptr, std::move(record), sampled && isEnabled(),
                                  context.name);
}

// Builds the transaction's JSON by hand from the span records. The local event supplies a fresh id
// and carries the scope's tags; the JSON is what goes out as the payload.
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
        // A span without an end is written without a timestamp.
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
    // The trace context describes the root span, whose times are already at the top level of the
    // JSON.
    trace.erase("start_timestamp");
    trace.erase("timestamp");
    json["contexts"] = {{"trace", trace}};
    nlohmann::json spans = nlohmann::json::array();
    for (const auto& child : children) spans.push_back(spanJSON(child));
    json["spans"] = spans;
    send(event, "transaction", dumpJSON(json));
}

// With no transport there is nothing to wait for, which counts as success.
bool Client::flush(double timeoutSeconds) { return transport_ ? transport_->flush(timeoutSeconds) : true; }

// The process-wide client.

namespace {

// Allocated once and never deleted, so that calls made while static objects are being destroyed
// still find a live mutex. The client pointer and the start mutex below are held the same way.
std::mutex& sdkMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<Client>& sdkClient() {
    static auto* client = new std::shared_ptr<Client>();
    return *client;
}

// Taken before sdkMutex when both are needed; taking them in the other order could deadlock with a
// running start.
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
        // A client is already running: this call changes nothing and its options function is not
        // called.
        if (sdkClient()) return;
    }
    Options options;
    if (configureOptions) configureOptions(options);
    auto client = Client::start(std::move(options), true);
    std::lock_guard lock(sdkMutex());
    // The client becomes visible last, so until its start is finished the other functions behave
    // as if there were none.
    if (!sdkClient()) sdkClient() = std::move(client);
}

// Returns an owning copy, so a caller can finish its work on the client even if close runs
// meanwhile.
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

// Null when no client is running, so callers must check before using the span.
SpanPtr SentrySDK::startTransaction(std::string name, std::string operation) {
    auto client = currentClient();
    return client ? client->startTransaction(std::move(name), std::move(operation)) : nullptr;
}

SpanPtr SentrySDK::startTransaction(TransactionContext context) {
    auto client = currentClient();
    return client ? client->startTransaction(std::move(context)) : nullptr;
}

// Swaps the client out under the lock and lets go of it after the lock is released, so if this was
// the last reference its destructor runs without sdkMutex held. A later start can then create a
// new client.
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
