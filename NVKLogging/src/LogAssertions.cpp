/*
 * Implements the assertion reports of the log facility. Each one resolves its message, key prefix
 * and attributes, puts the facility's message prefix in front and hands the result to deliver at
 * error level. The AsError variants differ from their partners only in the first argument they
 * give deliver. The unconditional reports ask the gates before they resolve anything, the others
 * afterwards.
 */
#include "LogInternal.h"

namespace nvk {

namespace {

// Keeps a missing prefix apart from an empty one: prefixedAttributes leaves keys alone without a
// prefix, but an empty prefix still puts a dot in front of them.
std::optional<std::string> resolvedPrefix(const std::optional<LogText>& prefix) {
    if (!prefix) return std::nullopt;
    return prefix->resolve();
}

}  // namespace

void Log::assertionFailure(LogText message, LogEntryOptions options, LogCallSite site) const {
    if (!passesGates()) return;
    std::string text = messagePrefix_;
    message.appendTo(text);
    // Resolving may move the attributes out of options, so from here on the local holds them and
    // options.attributes must not be read again.
    auto attributes = options.attributes.resolve();
    deliver(true, Level::error, std::move(text), options, resolvedPrefix(options.attributeKeyPrefix),
            std::move(attributes), site);
}

void Log::assertionFailureAsError(LogText message, LogEntryOptions options, LogCallSite site) const {
    if (!passesGates()) return;
    std::string text = messagePrefix_;
    message.appendTo(text);
    auto attributes = options.attributes.resolve();
    deliver(false, Level::error, std::move(text), options, resolvedPrefix(options.attributeKeyPrefix),
            std::move(attributes), site);
}

// The producers run before the gates: whatever they do happens even when
// the report is then refused.
void Log::assertThat(bool condition, LogText message, LogEntryOptions options, LogCallSite site) const {
    if (condition) return;
    std::string text = message.resolve();
    auto keyPrefix = resolvedPrefix(options.attributeKeyPrefix);
    auto attributes = options.attributes.resolve();
    if (!passesGates()) return;
    deliver(true, Level::error, messagePrefix_ + text, options, std::move(keyPrefix), std::move(attributes), site);
}

void Log::assertThatAsError(bool condition, LogText message, LogEntryOptions options, LogCallSite site) const {
    // A condition that holds ends here, before a producer has run.
    if (condition) return;
    std::string text = message.resolve();
    auto keyPrefix = resolvedPrefix(options.attributeKeyPrefix);
    auto attributes = options.attributes.resolve();
    if (!passesGates()) return;
    deliver(false, Level::error, messagePrefix_ + text, options, std::move(keyPrefix), std::move(attributes), site);
}

void Log::reportMissingValue(LogText message, ErrorPtr error, LazyLogAttributes attributes,
                             const LogCallSite& site) const {
    std::string text = message.resolve();
    auto resolvedAttributes = attributes.resolve();
    if (!passesGates()) return;
    // Only the error is set; the attributes travel as their own argument, with no key prefix.
    LogEntryOptions options{.error = std::move(error)};
    deliver(true, Level::error, messagePrefix_ + text, options, std::nullopt, std::move(resolvedAttributes), site);
}

}  // namespace nvk
