#pragma once
// Named analytics events.
//
// AnalyticsEvent is the interface the facade and the back-ends see: a
// human-readable name (sent as the product-analytics event name), a machine
// key (logged by the experimentation back-end) and two exclusion flags.
//
// Most events are enumerations that name themselves by rule. An enumeration
// E is a PrefixableAnalyticsEvent when these functions are found for it by
// argument-dependent lookup (declare them next to E):
//     std::string_view namePrefix(E);   // one per type, e.g. "Kavel Installer"
//     std::string_view keyPrefix(E);    // one per type, e.g. "kavel_installer"
//     std::string_view displayName(E);  // per case, e.g. "Download failed"
//     std::string_view rawValue(E);     // per case, e.g. "downloadFailure"
// and optionally bool isExcludedFromStatsc(E) / isExcludedFromStatsig(E)
// (false when absent). Its name is "iOS: " + namePrefix + ": " +
// displayName and its key "quorrel_ios_" + keyPrefix + "_" + rawValue, both
// copied unchanged (no trimming, escaping or case change).
//
// AnyAnalyticsEvent carries any event through the facade: an immutable,
// shared event object, made implicitly from a prefixable enumeration value
// or from any AnalyticsEvent subclass value. Making one allocates once.

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace nvk {

class AnalyticsEvent {
public:
    virtual ~AnalyticsEvent() = default;
    virtual std::string analyticsName() const = 0;
    virtual std::string analyticsKey() const = 0;
    // True for events the metrics back-end must not count (those that
    // the metrics facade itself forwards as analytics).
    virtual bool isExcludedFromStatsc() const { return false; }
    // True for events the experimentation back-end must not log.
    virtual bool isExcludedFromStatsig() const { return false; }
};

template <class E>
concept PrefixableAnalyticsEvent = requires(const E& event) {
    { namePrefix(event) } -> std::convertible_to<std::string_view>;
    { keyPrefix(event) } -> std::convertible_to<std::string_view>;
    { displayName(event) } -> std::convertible_to<std::string_view>;
    { rawValue(event) } -> std::convertible_to<std::string_view>;
};

namespace detail {
std::string joinAnalyticsName(std::string_view namePrefix, std::string_view displayName);
std::string joinAnalyticsKey(std::string_view keyPrefix, std::string_view rawValue);

// The optional exclusion hooks, found by argument-dependent lookup.
template <class E>
bool excludedFromStatsc(const E& event) {
    if constexpr (requires { { isExcludedFromStatsc(event) } -> std::convertible_to<bool>; }) {
        return isExcludedFromStatsc(event);
    } else {
        return false;
    }
}

template <class E>
bool excludedFromStatsig(const E& event) {
    if constexpr (requires { { isExcludedFromStatsig(event) } -> std::convertible_to<bool>; }) {
        return isExcludedFromStatsig(event);
    } else {
        return false;
    }
}

}  // namespace detail

// "iOS: " + namePrefix + ": " + displayName.
template <PrefixableAnalyticsEvent E>
std::string analyticsName(const E& event) {
    return detail::joinAnalyticsName(namePrefix(event), displayName(event));
}

// "quorrel_ios_" + keyPrefix + "_" + rawValue.
template <PrefixableAnalyticsEvent E>
std::string analyticsKey(const E& event) {
    return detail::joinAnalyticsKey(keyPrefix(event), rawValue(event));
}

// The AnalyticsEvent form of a prefixable event value.
template <PrefixableAnalyticsEvent E>
class PrefixedAnalyticsEvent final : public AnalyticsEvent {
public:
    explicit PrefixedAnalyticsEvent(E event) : event_(std::move(event)) {}

    const E& value() const noexcept { return event_; }

    std::string analyticsName() const override { return nvk::analyticsName(event_); }
    std::string analyticsKey() const override { return nvk::analyticsKey(event_); }
    bool isExcludedFromStatsc() const override { return detail::excludedFromStatsc(event_); }
    bool isExcludedFromStatsig() const override { return detail::excludedFromStatsig(event_); }

private:
    E event_;
};

class AnyAnalyticsEvent {
public:
    template <PrefixableAnalyticsEvent E>
        requires(!std::derived_from<std::decay_t<E>, AnalyticsEvent>)
    AnyAnalyticsEvent(E event)  // NOLINT(google-explicit-constructor)
        : event_(std::make_shared<const PrefixedAnalyticsEvent<E>>(std::move(event))) {}

    template <class T>
        requires std::derived_from<std::decay_t<T>, AnalyticsEvent>
    AnyAnalyticsEvent(T&& event)  // NOLINT(google-explicit-constructor)
        : event_(std::make_shared<const std::decay_t<T>>(std::forward<T>(event))) {}

    // event must not be null.
    AnyAnalyticsEvent(std::shared_ptr<const AnalyticsEvent> event)  // NOLINT(google-explicit-constructor)
        : event_(std::move(event)) {}

    const AnalyticsEvent& operator*() const noexcept { return *event_; }
    const AnalyticsEvent* operator->() const noexcept { return event_.get(); }
    const std::shared_ptr<const AnalyticsEvent>& pointer() const noexcept { return event_; }

    // The prefixable value this was made from, when it was an E.
    template <PrefixableAnalyticsEvent E>
    const E* as() const noexcept {
        const auto* prefixed = dynamic_cast<const PrefixedAnalyticsEvent<E>*>(event_.get());
        return prefixed ? &prefixed->value() : nullptr;
    }

private:
    std::shared_ptr<const AnalyticsEvent> event_;
};

}  // namespace nvk
