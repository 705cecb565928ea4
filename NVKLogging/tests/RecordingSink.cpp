/*
 * Implements the journal and the recording loggers, emitters and trace tokens that feed it. Each
 * type object hands its type name and a shared pointer to the journal on to the sinks and emitters
 * it makes, and an emitter passes both on to its tokens, so events from the whole tree end up in
 * one list. The recorders turn their arguments into an event and append it, with no filtering by
 * level or by enabled state. Tests then read copies of the list, whole, by kind or as short text
 * lines.
 */
#include "RecordingSink.h"

namespace nvk::test_support {

// With several threads adding, the order of the list is the order in which they got the lock.
void Journal::add(JournalEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep adding.
// Later events don't appear in it.
std::vector<JournalEvent> Journal::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Takes no lock of its own: events() locks the mutex, which isn't recursive, so holding it here
// would deadlock. Moving out of the loop variable is fine because it belongs to the temporary
// copy, not to the journal.
std::vector<JournalEvent> Journal::events(const std::string& kind) const {
    std::vector<JournalEvent> matching;
    for (auto& event : events()) {
        if (event.kind == kind) matching.push_back(std::move(event));
    }
    return matching;
}

std::vector<std::string> Journal::lines() const {
    std::vector<std::string> lines;
    for (const auto& event : events()) {
        // Unset fields leave their colons in place, so a shouldEnable event of type "A" reads
        // "shouldEnable:A::". Level, attributes, identity and thread are left out and have to be
        // checked on the events themselves.
        lines.push_back(event.kind + ":" + event.typeName + ":" + event.logName + ":" + event.message);
    }
    return lines;
}

namespace {

// Journals log calls and assertion failures under different kinds, so a test can tell which of the
// two entry points was used.
class RecordingSink final : public LoggerProtocol {
public:
    RecordingSink(std::string typeName, std::string_view name, std::shared_ptr<Journal> journal)
        : typeName_(std::move(typeName)), name_(name), journal_(std::move(journal)) {}

    std::string_view name() const override { return name_; }

    void log(LogLevel level, const std::string& message, const ErrorPtr& error,
             const std::optional<LogUserIdentity>& userIdentity, const std::optional<LogAttributes>& userAttributes,
             const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) override {
        // Copies every argument into the event, so a test may inspect it long after the caller's
        // references are gone.
        journal_->add({.kind = "log", .typeName = typeName_, .logName = std::string(name_), .level = level,
                       .message = message, .error = error, .identity = userIdentity,
                       .userAttributes = userAttributes, .attributes = attributes, .location = sourceLocation});
    }

    void reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                const std::optional<LogUserIdentity>& userIdentityOverride,
                                const std::optional<LogAttributes>& additionalUserAttributes,
                                const std::optional<LogAttributes>& attributes,
                                const SourceLocation& sourceLocation) override {
        // The override and the additional attributes go into the same fields that a log event uses
        // for its identity and user attributes. No level is passed in, so the event keeps the
        // default of info, which says nothing about severity.
        journal_->add({.kind = "assertion", .typeName = typeName_, .logName = std::string(name_),
                       .message = message, .error = error, .identity = userIdentityOverride,
                       .userAttributes = additionalUserAttributes, .attributes = attributes,
                       .location = sourceLocation});
    }

private:
    std::string typeName_;
    // This is a view, not a copy: the characters behind the name given to makeLogger must outlive
    // the sink. The journal gets its own string each time.
    std::string_view name_;
    std::shared_ptr<Journal> journal_;
};

// A span whose label is its path from the root. A span named "sync" with a child operation "parse"
// gives the child the label "sync/parse", and its finish event starts with "sync/parse=".
class RecordingToken final : public TraceToken {
public:
    RecordingToken(std::string typeName, std::string label, std::shared_ptr<Journal> journal)
        : typeName_(std::move(typeName)), label_(std::move(label)), journal_(std::move(journal)) {}

    std::shared_ptr<TraceToken> startChild(const TraceOperationName& operation) override {
        // Tokens aren't given a log name, so child and finish events leave it empty. Only the type
        // name and the label link them to their span, so spans that share both can't be told
        // apart.
        journal_->add({.kind = "child", .typeName = typeName_, .message = label_ + "/" + operation.rawValue});
        return std::make_shared<RecordingToken>(typeName_, label_ + "/" + operation.rawValue, journal_);
    }
    void finish(TraceSpanResult result) override {
        // Nothing is remembered about earlier calls, so finishing twice gives two events and a
        // test can count them.
        journal_->add({.kind = "finish", .typeName = typeName_,
                       .message = label_ + "=" + std::string(toString(result))});
    }

private:
    std::string typeName_;
    std::string label_;
    std::shared_ptr<Journal> journal_;
};

class RecordingEmitter final : public TraceEmitting {
public:
    RecordingEmitter(std::string typeName, std::string_view name, std::shared_ptr<Journal> journal)
        : typeName_(std::move(typeName)), name_(name), journal_(std::move(journal)) {}

    std::string_view name() const override { return name_; }
    // The identifier in the first parameter is not journaled. The event message joins name and
    // operation, as in "sync@read", but the token is labelled with the name alone, so child paths
    // start with "sync/".
    std::shared_ptr<TraceToken> startSpan(const std::optional<UUID>&, const std::string& name,
                                          const TraceOperationName& operation) override {
        journal_->add({.kind = "span", .typeName = typeName_, .logName = std::string(name_),
                       .message = name + "@" + operation.rawValue});
        return std::make_shared<RecordingToken>(typeName_, name, journal_);
    }

private:
    std::string typeName_;
    std::string_view name_;
    std::shared_ptr<Journal> journal_;
};

}  // namespace

std::shared_ptr<LoggerProtocol> RecordingLoggerType::makeLogger(std::string_view name) const {
    // Recorded on each call, so the number of make events shows how many sinks were requested.
    journal_->add({.kind = "make", .typeName = typeName_, .logName = std::string(name)});
    return std::make_shared<RecordingSink>(typeName_, name, journal_);
}

bool RecordingLoggerType::shouldEnable() const {
    // Being asked is itself an event, whatever the answer. RecordingEmitterType answers the same
    // question without leaving a trace in the journal.
    journal_->add({.kind = "shouldEnable", .typeName = typeName_});
    return enabled_;
}

void RecordingLoggerType::setUpLogging(const LogAttributes& globalAttributes) const {
    journal_->add({.kind = "setUp", .typeName = typeName_, .attributes = globalAttributes});
}

void RecordingLoggerType::setUserIdentity(const std::optional<LogUserIdentity>& identity,
                                          const LogAttributes& userAttributes) const {
    // An empty identity is stored as empty, so a test can see that the user was cleared. The
    // attributes field is set here even when the map has no entries.
    journal_->add({.kind = "identity", .typeName = typeName_, .identity = identity, .userAttributes = userAttributes});
}

void RecordingLoggerType::setGlobalAttributes(const LogAttributes& attributes) const {
    journal_->add({.kind = "globals", .typeName = typeName_, .attributes = attributes});
}

void RecordingLoggerType::logFeatureGateEvaluation(const std::string& gateName, bool value,
                                                   const std::string& providerName,
                                                   const std::optional<LogUserIdentity>& identity,
                                                   const std::optional<LogAttributes>& attributes,
                                                   const SourceLocation& sourceLocation) const {
    journal_->add({.kind = "gate", .typeName = typeName_,
                   .message = gateName + "=" + (value ? "true" : "false") + "@" + providerName,
                   .identity = identity, .attributes = attributes, .location = sourceLocation});
}

void RecordingLoggerType::logParameterEvaluation(const std::string& configurationName,
                                                 const std::string& parameterName, const LogAttributeValue& value,
                                                 const std::optional<LogUserIdentity>& identity,
                                                 const std::optional<LogAttributes>& attributes,
                                                 const SourceLocation& sourceLocation) const {
    journal_->add({.kind = "parameter", .typeName = typeName_,
                   .message = configurationName + "." + parameterName + "=" + value.description(),
                   .identity = identity, .attributes = attributes, .location = sourceLocation});
}

std::shared_ptr<TraceEmitting> RecordingEmitterType::makeEmitter(std::string_view name) const {
    journal_->add({.kind = "makeEmitter", .typeName = typeName_, .logName = std::string(name)});
    // The emitter keeps the name as a view, as the sink does, so its characters must outlive the
    // emitter.
    return std::make_shared<RecordingEmitter>(typeName_, name, journal_);
}

bool RecordingEmitterType::shouldEnable() const { return enabled_; }

void RecordingEmitterType::setUpTracing(const LogAttributes& globalAttributes) const {
    journal_->add({.kind = "setUpTracing", .typeName = typeName_, .attributes = globalAttributes});
}

}  // namespace nvk::test_support
