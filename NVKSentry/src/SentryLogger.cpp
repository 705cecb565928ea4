/*
 * Hands log calls to the crash-reporting client along two paths. Records and evaluations become
 * breadcrumbs without any sampling, and an evaluation also sets a tag with its latest value. An
 * assertion failure must first pass the random draw and then the text filter before it is captured
 * as an event. The user stored by setUserIdentity serves the client's own user and the assertion
 * events, while breadcrumbs carry only the identity passed with the call. The stored user, the
 * random source and the filter are shared by the whole process.
 */
#include "nvk/SentryLogger.h"

#include "SentryJSONValue.h"

#include "nvk/SentrySDK.h"

#include "nvk/JSON.h"

#include <cmath>
#include <random>

namespace nvk {

namespace {

// A key already in data is overwritten, so the order of calls decides which source wins.
void mergeInto(sentry::Data& data, const LogAttributes& attributes) {
    for (const auto& [key, value] : attributes) data[key] = sentry_data::jsonValue(value);
}

std::string sourcePrefix(const SourceLocation& location) {
    return "[" + location.file + ":" + std::to_string(location.line) + " (" + location.function + ")]: ";
}

// disallowedEvents are compared with the whole event text, disallowedEventSubstrings with any part
// of it.
struct AssertionFilter {
    std::set<std::string, std::less<>> disallowedEvents;
    std::vector<std::string> disallowedEventSubstrings;
};

// Read once, at the first assertion that passes the sampling.
const AssertionFilter& assertionFilter(const LogCallSite& site) {
    // The initialiser runs once, so a remote change to the filter is not seen until the process
    // restarts, and only the first caller's site is used for the reads. Threads that arrive
    // meanwhile wait for it to finish.
    static const AssertionFilter* filter = [&site] {
        const auto& config = sentryLoggerAssertionFilterConfig();
        auto* out = new AssertionFilter();
        for (auto& text : config.value<std::vector<std::string>>("disallowed_events", {}, site)) {
            out->disallowedEvents.insert(std::move(text));
        }
        out->disallowedEventSubstrings =
            config.value<std::vector<std::string>>("disallowed_event_substrings", {}, site);
        return out;
    }();
    return *filter;
}

OSAllocatedUnfairLock<std::function<double()>>& randomSource() {
    static auto* source = new OSAllocatedUnfairLock<std::function<double()>>();
    return *source;
}

double drawUniform() {
    // The function is copied out and called after the lock is released, so a slow source holds up
    // nobody and a source may itself call setRandomSource.
    auto source = randomSource().withLock([](const auto& f) { return f; });
    if (source) return source();
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor 2^-53
    // scales them. A raw value of 2^63 becomes 2^52 and then 0.5; the largest stays just below 1.
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

std::mutex& setUserMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

}  // namespace

const StatsigFeatureFlag& disableSentryLoggerFlag() {
    static const auto* flag = new StatsigFeatureFlag("quorrel-ios-disable-sentry-logger");
    return *flag;
}

const StatsigRemoteConfig& sentryLoggerSampleRateConfig() {
    static const auto* config = new StatsigRemoteConfig("quorrel-ios-sentry-logger-sample-rate");
    return *config;
}

const StatsigRemoteConfig& sentryLoggerAssertionFilterConfig() {
    static const auto* config = new StatsigRemoteConfig("quorrel-ios-sentry-logger-assertion-filter");
    return *config;
}

const OSAllocatedUnfairLock<std::optional<SentryLogger::SentryUser>>& SentryLogger::currentUser() {
    static const auto* user = new OSAllocatedUnfairLock<std::optional<SentryUser>>();
    return *user;
}

// An empty function brings back the built-in generator, since drawUniform tests the source before
// using it.
void SentryLogger::setRandomSource(std::function<double()> source) {
    randomSource().withLock([&](auto& f) { f = std::move(source); });
}

bool SentryLogger::shouldEnable() {
    return !disableSentryLoggerFlag().isEnabled(LogCallSite("NVKSentry/SentryLogger", __LINE__, "shouldEnable"));
}

sentry::Level SentryLogger::breadcrumbLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return sentry::Level::debug;
        case LogLevel::info: return sentry::Level::info;
        // The client levels used here have none for notice, so it is shown as a warning, one step
        // above info.
        case LogLevel::notice:
        case LogLevel::warn: return sentry::Level::warning;
        case LogLevel::error: return sentry::Level::error;
        case LogLevel::critical: return sentry::Level::fatal;
    }
    return sentry::Level::info;
}

// The longer prefix has to come first in tagPrefixes: quorrel-ios-chat gives chat, but would give
// ios-chat if quorrel- were tried before it.
std::string SentryLogger::withoutTagPrefix(std::string_view name) {
    for (const auto prefix : tagPrefixes) {
        if (name.starts_with(prefix)) return std::string(name.substr(prefix.size()));
    }
    return std::string(name);
}

// Only the layer name is shortened: layer ios-home with parameter ios-size gives
// z.layer.home.ios-size.
std::string SentryLogger::layerTagKey(std::string_view layerName, std::string_view parameterName) {
    return "z.layer." + withoutTagPrefix(layerName) + "." + std::string(parameterName);
}

// Adds or replaces tags only; one set earlier stays when its key is absent from the new
// attributes.
void SentryLogger::setGlobalTags(const LogAttributes& attributes) {
    sentry::SentrySDK::configureScope([&](sentry::Scope& scope) {
        for (const auto& [key, value] : attributes) scope.setTagValue(value.description(), key);
    });
}

void SentryLogger::addUserFields(sentry::Data& data, const std::optional<LogUserIdentity>& identity,
                                 const std::optional<LogAttributes>& userAttributes) {
    if (identity) {
        if (identity->id) data["user_id"] = *identity->id;
        if (identity->accountID) data["account_id"] = *identity->accountID;
    }
    if (userAttributes) {
        // The prefix keeps attributes apart from the identity: an attribute named user_id is
        // stored as user.user_id and cannot replace the real one.
        for (const auto& [key, value] : *userAttributes) data["user." + key] = value.description();
    }
}

namespace {

// Pointers rather than optionals: GCC 12 at -O2 reports an empty optional
// map passed down here as maybe uninitialised.
std::optional<sentry::User> buildUser(const SentryLogger::SentryUser* stored, const LogUserIdentity* identityOverride,
                                      const LogAttributes* extraUserAttributes) {
    if (!stored && !identityOverride && !extraUserAttributes) return std::nullopt;
    sentry::Data data;
    if (stored) mergeInto(data, stored->attributes);
    // Merged second, so for the same key the extra attributes win over the stored ones.
    if (extraUserAttributes) mergeInto(data, *extraUserAttributes);
    // An override replaces the stored identity as a whole. If it has no account id, the stored one
    // is not used to fill the gap.
    const LogUserIdentity* identity = identityOverride ? identityOverride
                                      : stored && stored->userIdentity ? &*stored->userIdentity
                                                                       : nullptr;
    // account_id comes from the chosen identity alone. An attribute of that name is overwritten,
    // or erased when the identity has no account, so the user is never shown under an account
    // taken from attributes.
    if (identity && identity->accountID) {
        data["account_id"] = *identity->accountID;
    } else {
        data.erase("account_id");
    }
    return sentry::User{identity ? identity->id : std::nullopt, std::move(data)};
}

}  // namespace

std::optional<sentry::User> SentryLogger::makeUser(const std::optional<SentryUser>& stored,
                                                   const std::optional<LogUserIdentity>& identityOverride,
                                                   const std::optional<LogAttributes>& extraUserAttributes) {
    return buildUser(stored ? &*stored : nullptr, identityOverride ? &*identityOverride : nullptr,
                     extraUserAttributes ? &*extraUserAttributes : nullptr);
}

void SentryLogger::setUserIdentity(const std::optional<LogUserIdentity>& identity,
                                   const LogAttributes& userAttributes) {
    // Held across both steps so that two threads setting different users cannot leave one in
    // currentUser and the other in the client. The lock of currentUser is released before the
    // client is called.
    std::lock_guard lock(setUserMutex());
    SentryUser user{identity, userAttributes};
    currentUser().withLock([&](auto& current) { current = user; });
    sentry::SentrySDK::setUser(buildUser(&user, nullptr, nullptr));
}

void SentryLogger::log(LogLevel level, const std::string& message, const ErrorPtr& error,
                       const std::optional<LogUserIdentity>& userIdentity,
                       const std::optional<LogAttributes>& userAttributes,
                       const std::optional<LogAttributes>& attributes, const SourceLocation& sourceLocation) {
    sentry::Breadcrumb breadcrumb;
    breadcrumb.level = breadcrumbLevel(level);
    breadcrumb.category = std::string(name_);
    breadcrumb.message = sourcePrefix(sourceLocation) + message;
    // The attributes go in first, so an attribute named error, user_id or account_id gives way to
    // the real value when there is one.
    if (attributes) mergeInto(breadcrumb.data, *attributes);
    if (error) breadcrumb.data["error"] = error->description();
    addUserFields(breadcrumb.data, userIdentity, userAttributes);
    sentry::SentrySDK::addBreadcrumb(std::move(breadcrumb));
}

void SentryLogger::reportAssertionFailure(const std::string& message, const ErrorPtr& error,
                                          const std::optional<LogUserIdentity>& userIdentityOverride,
                                          const std::optional<LogAttributes>& additionalUserAttributes,
                                          const std::optional<LogAttributes>& attributes,
                                          const SourceLocation& sourceLocation) {
    const LogCallSite site(sourceLocation);
    // The draw is at least 0 and below 1, so a rate of 1 lets each failure through and 0 none;
    // 0.25 passes a draw of 0.2 but not 0.25.
    const double rate = sentryLoggerSampleRateConfig().value<double>("assertion_sample_rate", 1.0, site);
    // Not a number never passes.
    if (!(rate > drawUniform())) return;

    // This text is both the event's message and what the filter sees. An entry in
    // disallowed_events must match it in full, line number included, so it stops matching when the
    // assertion moves; a substring entry can leave the line out.
    const std::string text = "Assertion Failure (" + sourceLocation.file + ":" + std::to_string(sourceLocation.line) +
                             " " + sourceLocation.function + ") " + message;
    const auto& filter = assertionFilter(site);
    if (filter.disallowedEvents.contains(text)) return;
    // An empty entry would be found in any text and so would suppress all assertion events.
    for (const auto& part : filter.disallowedEventSubstrings) {
        if (text.find(part) != std::string::npos) return;
    }

    sentry::Event event;
    event.level = sentry::Level::error;
    event.message = text;
    event.logger = std::string(name_);
    if (attributes) mergeInto(event.extra, *attributes);
    if (error) event.extra["error"] = error->description();
    // Copied under the lock, so the user is built and the event captured without holding it.
    const auto stored = currentUser().withLock([](const auto& current) { return current; });
    auto user = buildUser(stored ? &*stored : nullptr, userIdentityOverride ? &*userIdentityOverride : nullptr,
                          additionalUserAttributes ? &*additionalUserAttributes : nullptr);
    sentry::SentrySDK::capture(std::move(event), [&user](sentry::Scope& scope) { scope.setUser(user); });
}

void SentryLogger::logFeatureGateEvaluation(const std::string& gateName, bool value, const std::string& serviceID,
                                            const std::optional<LogUserIdentity>& identity,
                                            const std::optional<LogAttributes>& userAttributes,
                                            const SourceLocation&) {
    const std::string valueText = value ? "true" : "false";
    sentry::Breadcrumb breadcrumb;
    breadcrumb.level = sentry::Level::info;
    breadcrumb.category = "feature-flag";
    breadcrumb.message = gateName + ": " + valueText;
    breadcrumb.data["service_id"] = serviceID;
    addUserFields(breadcrumb.data, identity, userAttributes);
    sentry::SentrySDK::addBreadcrumb(std::move(breadcrumb));
    // The tag drops the prefix that the breadcrumb keeps: quorrel-ios-search sets z.flag.search.
    // Gates that differ only in their prefix share a tag, and the last evaluation wins.
    const std::string key = "z.flag." + withoutTagPrefix(gateName);
    sentry::SentrySDK::configureScope([&](sentry::Scope& scope) { scope.setTagValue(valueText, key); });
}

void SentryLogger::logParameterEvaluation(const std::string& layerName, const std::string& parameterName,
                                          const LogAttributeValue& value,
                                          const std::optional<LogUserIdentity>& identity,
                                          const std::optional<LogAttributes>& userAttributes,
                                          const SourceLocation&) {
    // The same text goes into the message, the data and the tag, so the value is a string even
    // when it is a number or a flag.
    const std::string valueText = value.description();
    sentry::Breadcrumb breadcrumb;
    breadcrumb.level = sentry::Level::info;
    breadcrumb.category = "experiment-layer";
    breadcrumb.message = layerName + "." + parameterName + ": " + valueText;
    breadcrumb.data["layer_name"] = layerName;
    breadcrumb.data["key"] = parameterName;
    breadcrumb.data["value"] = valueText;
    addUserFields(breadcrumb.data, identity, userAttributes);
    sentry::SentrySDK::addBreadcrumb(std::move(breadcrumb));
    const std::string key = layerTagKey(layerName, parameterName);
    sentry::SentrySDK::configureScope([&](sentry::Scope& scope) { scope.setTagValue(valueText, key); });
}

}  // namespace nvk
