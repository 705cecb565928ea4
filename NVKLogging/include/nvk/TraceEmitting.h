#pragma once
// Trace emitters and spans. As with sinks, an emitter type's static part is
// a TraceEmitterType object; traceEmitterType<E>() makes one from a class E
// with static shouldEnable() and setUpTracing(attributes).
//
// Emitters and tokens are called from any thread, never under a lock of
// the logging module.

#include "nvk/LogAttributes.h"
#include "nvk/UUID.h"

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// An operation name: typed text that no other text converts to silently.
struct TraceOperationName {
    std::string rawValue;
    explicit TraceOperationName(std::string value) : rawValue(std::move(value)) {}
    friend bool operator==(const TraceOperationName&, const TraceOperationName&) = default;
};

enum class TraceSpanResult { completed, errored, cancelled, abandoned };

std::string_view toString(TraceSpanResult result);

// A running span.
class TraceToken {
public:
    virtual ~TraceToken() = default;
    virtual std::shared_ptr<TraceToken> startChild(const TraceOperationName& operation) = 0;
    virtual void finish(TraceSpanResult result) = 0;
};

// A span that records nothing: its children are no-op spans too.
class NoOpSpanToken final : public TraceToken {
public:
    std::shared_ptr<TraceToken> startChild(const TraceOperationName&) override {
        return std::make_shared<NoOpSpanToken>();
    }
    void finish(TraceSpanResult) override {}
};

// One emitter instance, created for one log.
class TraceEmitting {
public:
    virtual ~TraceEmitting() = default;
    virtual std::string_view name() const = 0;
    virtual std::shared_ptr<TraceToken> startSpan(const std::optional<UUID>& traceID, const std::string& name,
                                                  const TraceOperationName& operation) = 0;
};

class TraceEmitterType {
public:
    virtual ~TraceEmitterType() = default;
    virtual std::shared_ptr<TraceEmitting> makeEmitter(std::string_view name) const = 0;
    virtual bool shouldEnable() const = 0;
    virtual void setUpTracing(const LogAttributes& globalAttributes) const = 0;
};

using TraceEmitterTypeRef = std::shared_ptr<const TraceEmitterType>;

template <class E>
concept TraceEmittingType = std::derived_from<E, TraceEmitting> && std::constructible_from<E, std::string_view> &&
                            requires(const LogAttributes& attributes) {
                                { E::shouldEnable() } -> std::convertible_to<bool>;
                                E::setUpTracing(attributes);
                            };

namespace detail {

template <TraceEmittingType E>
class StaticTraceEmitterType final : public TraceEmitterType {
public:
    std::shared_ptr<TraceEmitting> makeEmitter(std::string_view name) const override {
        return std::make_shared<E>(name);
    }
    bool shouldEnable() const override { return E::shouldEnable(); }
    void setUpTracing(const LogAttributes& globalAttributes) const override { E::setUpTracing(globalAttributes); }
};

}  // namespace detail

template <TraceEmittingType E>
TraceEmitterTypeRef traceEmitterType() {
    return std::make_shared<const detail::StaticTraceEmitterType<E>>();
}

}  // namespace nvk
