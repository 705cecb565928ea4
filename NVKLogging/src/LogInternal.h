/*
 * Holds the state and the delivery step that the logging sources have in common. Shared keeps the
 * configured sinks twice, once behind an action queue and once as a bare atomic pointer that can
 * be read without a lock. A Record carries one finished entry and passes it to each sink in list
 * order, choosing the text form that suits the sink. A failure in one sink is contained there, so
 * the remaining sinks still get the entry.
 */
#pragma once
// Shared between the facility's translation units.

#include "ContainedFailure.h"
#include "nvk/LockedActionQueue.h"
#include "nvk/Log.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/PersonalLogValue.h"

#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

namespace nvk {

using LoggerVector = std::vector<std::shared_ptr<LoggerProtocol>>;
using LoggerList = std::shared_ptr<const LoggerVector>;
using EmitterVector = std::vector<std::shared_ptr<TraceEmitting>>;
using EmitterList = std::shared_ptr<const EmitterVector>;

namespace detail {

// `Log.Message`: a text at a call site.
struct LogOnceMessage {
    // Both fields take part in equality, so the same text logged from two places counts as two
    // messages.
    std::string text;
    SourceLocation sourceLocation;
    friend bool operator==(const LogOnceMessage&, const LogOnceMessage&) = default;
};

struct LogOnceMessageHash {
    // Must return the same hash for messages that compare equal, or the set would hold duplicates.
    std::size_t operator()(const LogOnceMessage& message) const noexcept;
};

std::optional<LogUserIdentity> resolvedUserIdentity(const std::optional<LogUserIdentity>& userIdentityOverride,
                                                    const LogContext* context);
std::optional<LogAttributes> mergedUserAttributes(std::optional<LogAttributes> additionalUserAttributes,
                                                  const LogContext* context);
std::optional<LogAttributes> mergedAttributes(std::optional<LogAttributes> attributes,
                                              const std::optional<std::string>& prefix, const LogContext* context);
std::optional<StatscTags> mergedLowCardinalityUserInfo(std::optional<StatscTags> lowCardinalityUserInfo,
                                                       const LogContext* context);

}  // namespace detail

struct Log::Shared {
    static constexpr std::size_t kLoggedOnceLimit = 100;

    OSAllocatedUnfairLock<std::unordered_set<detail::LogOnceMessage, detail::LogOnceMessageHash>> loggedOnceMessages;
    LockedActionQueue<LoggerList> loggers;
    LockedActionQueue<EmitterList> traceEmitters;

    // The configured sink list, published once after `loggers` is
    // configured so that delivery needs neither the queue lock nor a
    // reference-count change. Kept alive by `publishedHold`.
    mutable std::atomic<const LoggerVector*> publishedLoggers{nullptr};
    mutable LoggerList publishedHold;

    // Call this once: readers use the bare pointer without owning the list, and a second call
    // would release the hold on the list they may still be reading.
    void configureLoggers(const LoggerList& list) const {
        loggers.configure(list);
        publishedHold = list;
        // Stored last, once the hold keeps the list alive. The release order lets a reader that
        // loads the pointer with acquire see the complete list; until then it reads null.
        publishedLoggers.store(list.get(), std::memory_order_release);
    }
};

struct Log::Record {
    bool asAssertion = false;
    // Used for plain entries only; an assertion report passes no level to the sink.
    Level level = Level::info;
    std::string message;
    ErrorPtr error;
    std::optional<UserIdentity> identity;
    std::optional<Attributes> userAttributes;
    std::optional<Attributes> attributes;
    SourceLocation sourceLocation;

    void sendTo(const LoggerVector& sinks) const {
        // Both forms are made only for a message that marks a value.
        std::optional<std::string> shown;
        // Set together with shown, so the test of shown below also covers the dereference of
        // hidden.
        std::optional<std::string> hidden;
        if (hasPersonalLogValues(message)) {
            shown = messageShowingPersonalValues(message);
            hidden = messageWithoutPersonalValues(message);
        }
        // Each sink is dereferenced without a check, so the list must not contain null. A
        // RemoteLogSink gets the text without personal values, other sinks the text that shows
        // them; an unmarked message goes to both kinds as it is.
        for (const auto& sink : sinks) {
            const std::string& text = !shown                                                ? message
                                      : dynamic_cast<const RemoteLogSink*>(sink.get()) != nullptr ? *hidden
                                                                                                   : *shown;
            // A sink that throws misses this entry; the caller and the
            // sinks after it do not notice.
            if (asAssertion) {
                detail::contained("reportAssertionFailure", *sink, [&] {
                    sink->reportAssertionFailure(text, error, identity, userAttributes, attributes, sourceLocation);
                });
            } else {
                detail::contained("log", *sink, [&] {
                    sink->log(level, text, error, identity, userAttributes, attributes, sourceLocation);
                });
            }
        }
    }
};

}  // namespace nvk
