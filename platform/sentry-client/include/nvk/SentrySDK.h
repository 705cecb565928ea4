#pragma once
// The crash-reporting client. Client is one started client; SentrySDK is
// the process-wide one that the system's code calls, started once.
//
// Threading: every operation may be called from any thread. The scope has
// one (recursive) lock, held to change or copy it and while a
// configureScope callback runs; the breadcrumb filter, the crash callback
// and the transport run with it released. Capturing serialises the event on the
// calling thread and hands it to the transport, which only enqueues.

#include "nvk/NSException.h"
#include "nvk/SentryOptions.h"
#include "nvk/SentryScope.h"
#include "nvk/SentrySpan.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nvk::sentry {

class Client : public std::enable_shared_from_this<Client> {
public:
    // Reads the crash record in the cache directory into the previous
    // run's crash event, writes it into the transport's spool and only
    // then removes the record (a crash loop loses no report), hands the
    // event to onCrashedLastRun on a pool thread, then, when
    // installsHandlers, arms the crash handlers with a fresh record.
    static std::shared_ptr<Client> start(Options options, bool installsHandlers = false);

    const Options& options() const { return options_; }
    bool isEnabled() const { return dsn_.has_value() && transport_ != nullptr; }
    // Why the options' DSN was refused (not https, no key, ...); empty
    // when it was taken or none was given. Never quotes the DSN.
    const std::string& configurationError() const { return configurationError_; }
    bool crashedLastRun() const { return lastRunCrash_.has_value(); }
    bool detectedStartUpCrash() const { return startUpCrash_; }

    // Each returns the event id, or empty when nothing was sent.
    std::string capture(const NSException& exception);
    // scopeCallback changes a copy of the current scope for this event only.
    std::string capture(Event event, const std::function<void(Scope&)>& scopeCallback = {});

    void addBreadcrumb(Breadcrumb breadcrumb);
    void configureScope(const std::function<void(Scope&)>& callback);
    void setUser(std::optional<User> user);
    Scope scopeSnapshot() const;

    SpanPtr startTransaction(std::string name, std::string operation);
    SpanPtr startTransaction(TransactionContext context);

    bool flush(double timeoutSeconds);

    // Called by a finishing sampled transaction.
    void sendTransaction(const Span& transaction, const Span::Record& record,
                         const std::vector<Span::Record>& children);

    explicit Client(Options options);

private:
    void readPreviousCrash();
    void send(const Event& event, const std::string& itemType, std::string payload);
    void send(std::shared_ptr<const Event> event);
    double draw() const;

    Options options_;
    std::optional<Dsn> dsn_;
    std::string configurationError_;
    TransportPtr transport_;
    std::optional<Event> lastRunCrash_;
    bool startUpCrash_ = false;
    // The process-wide client keeps its trail for the crash record too.
    bool recordsBreadcrumbs_ = false;
    mutable std::recursive_mutex scopeMutex_;
    Scope scope_;
};

class SentrySDK {
public:
    SentrySDK() = delete;

    // Starts the process-wide client once (later calls do nothing), with
    // the crash handlers armed as the options ask.
    static void start(const std::function<void(Options&)>& configureOptions);
    // The started client, or none.
    static std::shared_ptr<Client> currentClient();

    static bool isEnabled();
    static bool crashedLastRun();
    static bool detectedStartUpCrash();
    static std::string capture(const NSException& exception);
    static std::string capture(Event event, const std::function<void(Scope&)>& scopeCallback = {});
    static void addBreadcrumb(Breadcrumb breadcrumb);
    static void configureScope(const std::function<void(Scope&)>& callback);
    static void setUser(std::optional<User> user);
    // None when the client is not started.
    static SpanPtr startTransaction(std::string name, std::string operation);
    static SpanPtr startTransaction(TransactionContext context);
    static bool flush(double timeoutSeconds);
    // Drops the process-wide client (its transport stops; the crash
    // handlers stay armed). The application never closes it; tests do.
    static void close();
};

// The default HTTPS transport for a DSN, made by the start when the
// options give none; defined where the telemetry transport is linked.
TransportPtr makeDefaultTransport(const Dsn& dsn, const Options& options);

}  // namespace nvk::sentry
