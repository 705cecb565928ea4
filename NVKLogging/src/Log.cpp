/*
 * Turns log calls into records and hands them to the sinks that the registry makes for each log. A
 * call passes the gates, has its text and attributes resolved, is merged with the context and ends
 * in submit(), which sends the record or queues it until the sinks exist. logOnce() takes its own
 * path to submit() after a duplicate check. Copies of a Log share one state with the sinks, the
 * emitters and the remembered messages. Sinks and emitters are made through contained(), so one
 * that throws costs the log only itself.
 */
#include "nvk/Log.h"

#include "LogInternal.h"
#include "nvk/Hashing.h"

#include <atomic>

namespace nvk {

namespace {

// The process-wide logger policy. `isDefault` lets the gate skip the lock
// while the policy is the default one, which always allows.
struct PolicyHolder {
    OSAllocatedUnfairLock<std::shared_ptr<const LoggerPolicy>> policy{
        std::shared_ptr<const LoggerPolicy>(std::make_shared<DefaultLoggerPolicy>())};
    std::atomic<bool> isDefault{true};
};

PolicyHolder& policyHolder() {
    static PolicyHolder* holder = new PolicyHolder();  // never destroyed: used during static destruction
    return *holder;
}

}  // namespace

std::string_view toString(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
        case LogLevel::critical: return "critical";
    }
    return "info";
}

namespace detail {

// Mixes in the location as well as the text, so one text logged from two lines normally gets
// different hashes.
std::size_t LogOnceMessageHash::operator()(const LogOnceMessage& message) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, message.text);
    hashCombine(seed, message.sourceLocation.file);
    hashCombine(seed, message.sourceLocation.line);
    hashCombine(seed, message.sourceLocation.function);
    return seed;
}

std::optional<LogUserIdentity> resolvedUserIdentity(const std::optional<LogUserIdentity>& userIdentityOverride,
                                                    const LogContext* context) {
    // An override given with the call replaces the context's identity whole; the two are never
    // combined field by field.
    if (userIdentityOverride) return userIdentityOverride;
    return context ? context->userIdentityOverride : std::nullopt;
}

std::optional<LogAttributes> mergedUserAttributes(std::optional<LogAttributes> additionalUserAttributes,
                                                  const LogContext* context) {
    if (!context) return additionalUserAttributes;
    return nvk::mergedAttributes(context->additionalUserAttributes, std::move(additionalUserAttributes));
}

std::optional<LogAttributes> mergedAttributes(std::optional<LogAttributes> attributes,
                                              const std::optional<std::string>& prefix, const LogContext* context) {
    // The prefix goes on the call's attributes before the merge, so the context's keys stay as
    // they are.
    auto prefixed = prefixedAttributes(std::move(attributes), prefix);
    if (!context) return prefixed;
    return nvk::mergedAttributes(context->additionalAttributes, std::move(prefixed));
}

// Tags given with the call win over the context's: context {a:1, b:2} with call {b:3} gives {a:1,
// b:3}. With a context the result has a value even if it holds no tags; without one, an absent
// argument stays absent.
std::optional<StatscTags> mergedLowCardinalityUserInfo(std::optional<StatscTags> lowCardinalityUserInfo,
                                                       const LogContext* context) {
    if (!context) return lowCardinalityUserInfo;
    StatscTags merged = context->statscLowCardinalityUserInfo;
    if (lowCardinalityUserInfo) {
        for (auto& [key, value] : *lowCardinalityUserInfo) merged.insert_or_assign(key, std::move(value));
    }
    return merged;
}

}  // namespace detail

Log::Log(std::string_view name, LogOptions options)
    : name_(name),
      messagePrefix_(options.messagePrefix.value_or(std::string())),
      contextProvider_(std::move(options.contextProvider)),
      isDisabledByInitializer_(options.isDisabled) {
    auto shared = std::make_shared<Shared>();
    // The registry callbacks capture this pointer and not the Log, which may be copied or
    // destroyed before they run.
    shared_ = shared;
    // A disabled log never asks the registry; empty lists configure it at once, so nothing is left
    // waiting.
    if (isDisabledByInitializer_) {
        shared->configureLoggers(std::make_shared<const LoggerVector>());
        shared->traceEmitters.configure(std::make_shared<const EmitterVector>());
        hasNoTracers_ = true;
        return;
    }
    const LogRegistry registry = options.registry ? *options.registry : LogRegistry::shared();
    const auto emitterTypes = registry.traceEmitterTypes().configuredValue();
    hasNoTracers_ = !(emitterTypes && *emitterTypes && !(*emitterTypes)->empty());

    // The shared state is captured strongly: while the registry is pending
    // it keeps the log's queued entries, for the life of the process.
    registry.loggerTypes().perform([shared, name](const LogRegistry::LoggerTypes& types) {
        auto sinks = std::make_shared<LoggerVector>();
        if (types) {
            sinks->reserve(types->size());
            // A type that fails to make a sink gives this log none of it.
            for (const auto& type : *types) {
                detail::contained("makeLogger", *type, [&] {
                    if (auto sink = type->makeLogger(name)) sinks->push_back(std::move(sink));
                });
            }
        }
        shared->configureLoggers(std::move(sinks));
    });
    registry.traceEmitterTypes().perform([shared, name](const LogRegistry::TraceEmitterTypes& types) {
        auto emitters = std::make_shared<EmitterVector>();
        if (types) {
            emitters->reserve(types->size());
            for (const auto& type : *types) {
                detail::contained("makeEmitter", *type, [&] {
                    if (auto emitter = type->makeEmitter(name)) emitters->push_back(std::move(emitter));
                });
            }
        }
        shared->traceEmitters.configure(std::move(emitters));
    });
}

// Replaces the old prefix and does not append to it. The copy shares the sinks and the remembered
// messages of this log.
Log Log::withMessagePrefix(std::string messagePrefix) const {
    Log copy = *this;
    copy.messagePrefix_ = std::move(messagePrefix);
    return copy;
}

void Log::setPolicy(std::shared_ptr<const LoggerPolicy> policy) {
    if (!policy) policy = std::make_shared<DefaultLoggerPolicy>();
    auto& holder = policyHolder();
    // Tested before the move below, which empties policy.
    const bool isDefault = dynamic_cast<const DefaultLoggerPolicy*>(policy.get()) != nullptr;
    // Pointer and flag change under the same lock, so two concurrent setters cannot leave the flag
    // of one beside the policy of the other.
    holder.policy.withLock([&](std::shared_ptr<const LoggerPolicy>& stored) {
        stored = std::move(policy);
        holder.isDefault.store(isDefault, std::memory_order_release);
    });
}

bool Log::isPolicyEnabled() {
    auto& holder = policyHolder();
    if (holder.isDefault.load(std::memory_order_acquire)) return true;
    return holder.policy.withLock([](const std::shared_ptr<const LoggerPolicy>& policy) { return policy->isEnabled(); });
}

// One closed gate is enough to drop an entry. The cheap constructor flag comes first, and the
// context, which needs a call to the provider, comes last.
bool Log::passesGates() const {
    if (isDisabledByInitializer_) return false;
    if (!isPolicyEnabled()) return false;
    if (contextProvider_) {
        const auto context = contextProvider_->logContext();
        if (context && context->isDisabled) return false;
    }
    return true;
}

void Log::log(Level level, const LogText& message, LogEntryOptions& options, const LogCallSite& site) const {
    // The gates come before any resolving, so a suppressed entry costs neither its text nor its
    // attributes.
    if (!passesGates()) return;
    std::string text = messagePrefix_;
    message.appendTo(text);
    auto attributes = options.attributes.resolve();
    std::optional<std::string> keyPrefix;
    if (options.attributeKeyPrefix) keyPrefix = options.attributeKeyPrefix->resolve();
    deliver(false, level, std::move(text), options, std::move(keyPrefix), std::move(attributes), site);
}

// Callers must have passed the gates, since they are not tested here. The error is moved out of
// options, so an options object serves one delivery.
void Log::deliver(bool asAssertion, Level level, std::string message, LogEntryOptions& options,
                  std::optional<std::string> keyPrefix, std::optional<Attributes> attributes,
                  const LogCallSite& site) const {
    Record record;
    record.asAssertion = asAssertion;
    record.level = level;
    record.message = std::move(message);
    record.error = std::move(options.error);
    record.identity = resolvedUserIdentity(options.userIdentityOverride);
    record.userAttributes = mergedUserAttributes(options.additionalUserAttributes.resolve());
    record.attributes = mergedAttributes(std::move(attributes), keyPrefix);
    record.sourceLocation = site.sourceLocation();
    submit(std::move(record));
}

void Log::submit(Record&& record) const {
    // Null means the sinks are not there yet; once the pointer is set, records take this path and
    // skip perform().
    if (const auto* sinks = shared_->publishedLoggers.load(std::memory_order_acquire)) {
        record.sendTo(*sinks);
        return;
    }
    // The closure owns the record, since it may run long after this call has returned.
    shared_->loggers.perform([record = std::move(record)](const LoggerList& sinks) {
        if (sinks) record.sendTo(*sinks);
    });
}

// Remembers a message by its unprefixed text and its location, so copies of the log with other
// prefixes count it as the same message. Remembering comes before the level and gate tests: a
// first call at debug, or one that the gates stop, uses the message up. The set is bounded, so an
// evicted message can be logged again.
void Log::logOnce(Level level, std::string_view message, LogOnceOptions options, LogCallSite site) const {
    detail::LogOnceMessage key{std::string(message), site.sourceLocation()};
    // A message already remembered is not new and evicts nothing; a new one
    // evicts an arbitrary remembered message when the set is full.
    const bool isNew = shared_->loggedOnceMessages.withLock([&](auto& messages) {
        // Lookup and insertion share one hold of the lock, so of several threads with the same
        // message just one sees it as new.
        if (messages.contains(key)) return false;
        if (messages.size() >= Shared::kLoggedOnceLimit) messages.erase(messages.begin());
        messages.insert(key);
        return true;
    });
    if (!isNew || level == Level::debug) return;
    if (!passesGates()) return;
    std::string text = messagePrefix_ + std::string(message);
    auto attributes = options.attributes.resolve();
    std::optional<std::string> keyPrefix;
    if (options.attributeKeyPrefix) keyPrefix = options.attributeKeyPrefix->resolve();
    Record record;
    record.level = level;
    record.message = std::move(text);
    record.error = std::move(options.error);
    if (contextProvider_) {
        if (const auto context = contextProvider_->logContext()) record.identity = context->userIdentityOverride;
        if (const auto context = contextProvider_->logContext()) {
            record.userAttributes = context->additionalUserAttributes;
        }
    }
    record.attributes = mergedAttributes(std::move(attributes), keyPrefix);
    // The set holds its own copy of key, so the location can be moved out here.
    record.sourceLocation = std::move(key.sourceLocation);
    submit(std::move(record));
}

std::optional<Log::UserIdentity> Log::resolvedUserIdentity(
    const std::optional<UserIdentity>& userIdentityOverride) const {
    if (userIdentityOverride || !contextProvider_) return userIdentityOverride;
    // The smart pointer from logContext() lives until the end of this full expression, which
    // covers the use of the raw pointer; the result is a value.
    return detail::resolvedUserIdentity(userIdentityOverride, contextProvider_->logContext().get());
}

std::optional<Log::Attributes> Log::mergedUserAttributes(std::optional<Attributes> additionalUserAttributes) const {
    if (!contextProvider_) return additionalUserAttributes;
    return detail::mergedUserAttributes(std::move(additionalUserAttributes), contextProvider_->logContext().get());
}

std::optional<Log::Attributes> Log::mergedAttributes(std::optional<Attributes> attributes,
                                                     const std::optional<std::string>& prefix) const {
    // There is no early return without a provider, because the prefix must still be applied.
    const auto context = contextProvider_ ? contextProvider_->logContext() : nullptr;
    return detail::mergedAttributes(std::move(attributes), prefix, context.get());
}

std::optional<StatscTags> Log::mergedLowCardinalityUserInfo(std::optional<StatscTags> lowCardinalityUserInfo) const {
    const auto context = contextProvider_ ? contextProvider_->logContext() : nullptr;
    return detail::mergedLowCardinalityUserInfo(std::move(lowCardinalityUserInfo), context.get());
}

// Reaches the logs built on the shared registry; a log given a different one in its options is
// configured through that one.
void Log::configure(const std::vector<LoggerTypeRef>& loggerTypes,
                    const std::vector<TraceEmitterTypeRef>& traceEmitterTypes, const Attributes& globalAttributes) {
    LogRegistry::shared().configure(loggerTypes, traceEmitterTypes, globalAttributes);
}

void Log::setUserIdentity(const std::optional<UserIdentity>& identity, const Attributes& userAttributes) {
    LogRegistry::shared().setUserIdentity(identity, userAttributes);
}

void Log::setGlobalAttributes(const Attributes& attributes) { LogRegistry::shared().setGlobalAttributes(attributes); }

void Log::logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& providerName,
                                   const std::optional<UserIdentity>& identity,
                                   const std::optional<Attributes>& attributes,
                                   const SourceLocation& sourceLocation) {
    LogRegistry::shared().logFeatureGateEvaluation(gateName, value, providerName, identity, attributes,
                                                   sourceLocation);
}

// Built on first use; C++ runs the initialisation once even if several threads arrive together.
const Log& Log::statsc() {
    static const Log* log = new Log("statsc");  // never destroyed: used during static destruction
    return *log;
}

}  // namespace nvk
