#pragma once
// Unwrapping optionals with an error that says where, or with the caller's
// own error; keeping a value only when a predicate holds; joining two
// optional sets. All pure.

#include "nvk/Error.h"
#include "nvk/OptionalProtocol.h"
#include "nvk/SourceLocation.h"

#include <concepts>
#include <cstdint>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

namespace nvk {

// Thrown (as TypedError) when unwrapping an absent optional.
struct OptionalUnwrapFailedError {
    static constexpr std::string_view errorDomain = "CoreUtilities.OptionalUnwrapFailedError";
    std::string file;
    std::uint64_t line = 0;
    std::string function;
    std::int64_t errorCode() const { return 1; }
};

// Raised by request-state mapping when an optional member is empty.
struct NonOptionalError {
    static constexpr std::string_view errorDomain = "CoreUtilities.NonOptionalError";
    std::int64_t errorCode() const { return 1; }
};

// The wrapped value; when absent, throws makeError()'s result (an
// nvk::Error subclass as is, any other payload as TypedError). makeError is
// called only when the value is absent.
template <OptionalProtocol T, class MakeError>
    requires std::invocable<MakeError&>
OptionalWrapped<T> unwrap(const T& optional, MakeError&& makeError) {
    if (optional.has_value()) return *optional;
    auto error = makeError();
    if constexpr (std::derived_from<decltype(error), Error>) {
        throw error;
    } else {
        raise(std::move(error));
    }
}

// The wrapped value, or OptionalUnwrapFailedError holding location.
template <OptionalProtocol T>
OptionalWrapped<T> unwrap(const T& optional, const SourceLocation& location) {
    return unwrap(optional, [&] { return OptionalUnwrapFailedError{location.file, location.line, location.function}; });
}

// As above with the caller's location filled in by the compiler (the
// function text is then the compiler's spelling).
template <OptionalProtocol T>
OptionalWrapped<T> unwrap(const T& optional, std::source_location location = std::source_location::current()) {
    if (optional.has_value()) return *optional;
    return unwrap(optional, SourceLocation::fromStd(location));
}

// The optional when present and predicate(value) holds, absent otherwise.
// The predicate is not called for an absent optional.
template <OptionalProtocol T, class Predicate>
T filter(const T& optional, Predicate&& predicate) {
    if (optional.has_value() && std::invoke(predicate, *optional)) return optional;
    return T();
}

// The union of two optional sets, where an empty set counts as absent: the
// result is absent or a non-empty set.
template <OptionalProtocol T>
    requires requires(OptionalWrapped<T>& set, const OptionalWrapped<T>& other) {
        { set.empty() } -> std::convertible_to<bool>;
        set.insert(other.begin(), other.end());
    }
T optionalUnion(const T& receiver, const T& other) {
    const bool hasReceiver = receiver.has_value() && !receiver->empty();
    const bool hasOther = other.has_value() && !other->empty();
    if (!hasReceiver) return hasOther ? other : T();
    if (!hasOther) return receiver;
    auto joined = *receiver;
    joined.insert(other->begin(), other->end());
    return T(std::move(joined));
}

}  // namespace nvk
