#pragma once
// How the request states ask whether a failure is a cancellation, for every
// kind of failure type they may hold: ErrorPtr, std::exception_ptr, an
// nvk::Error subclass, or a payload that declares representsCancellation().
// Any other failure type is never a cancellation.

#include "nvk/Error.h"
#include "nvk/ErrorClassification.h"

#include <concepts>
#include <exception>

namespace nvk::detail {

template <class Failure>
bool failureIsCancellation(const Failure& failure) {
    if constexpr (std::same_as<Failure, ErrorPtr> || std::same_as<Failure, std::exception_ptr>) {
        return isCancellation(failure);
    } else if constexpr (std::derived_from<Failure, Error>) {
        return isCancellation(static_cast<const Error&>(failure));
    } else if constexpr (CustomCancellationError<Failure>) {
        return failure.representsCancellation();
    } else {
        return false;
    }
}

// Runs body; a returned value or a thrown Failure is handed to the matching
// callback. With ErrorPtr as Failure, anything thrown is bridged by toError.
template <class Failure, class Body, class OnValue, class OnFailure>
auto catchingFailure(Body&& body, OnValue&& onValue, OnFailure&& onFailure) {
    if constexpr (std::same_as<Failure, ErrorPtr>) {
        try {
            return onValue(std::forward<Body>(body)());
        } catch (...) {
            return onFailure(toError(std::current_exception()));
        }
    } else if constexpr (std::same_as<Failure, std::exception_ptr>) {
        try {
            return onValue(std::forward<Body>(body)());
        } catch (...) {
            return onFailure(std::current_exception());
        }
    } else {
        try {
            return onValue(std::forward<Body>(body)());
        } catch (const Failure& failure) {
            return onFailure(failure);
        }
    }
}

}  // namespace nvk::detail
