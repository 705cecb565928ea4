#pragma once
// Telling cancellation, a dropped connection and being offline apart from
// real failures. Each test reads only the error's bridged domain and code
// (and, for cancellation, its representsCancellation() opt-in), on the
// error's dynamic type; user info and underlying errors are never looked
// at. The overloads for ErrorPtr and std::exception_ptr answer false for
// null and bridge any other thrown thing through nvk::toError. Stateless;
// safe from any thread.

#include "nvk/Error.h"

#include <concepts>
#include <cstdint>
#include <exception>

namespace nvk {

// A feature error payload that can stand for a cancelled operation.
// TypedError<Payload> forwards it to Error::representsCancellation().
template <class Payload>
concept CustomCancellationError = requires(const Payload& payload) {
    { payload.representsCancellation() } -> std::convertible_to<bool>;
};

inline constexpr std::int64_t kURLErrorCancelled = -999;
inline constexpr std::int64_t kURLErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t kURLErrorNotConnectedToInternet = -1009;
// ECONNABORTED as the platform's POSIX domain numbers it.
inline constexpr std::int64_t kPOSIXErrorConnectionAborted = 53;

bool isURLCancellation(const Error& error) noexcept;
bool isCancellation(const Error& error) noexcept;
bool isNetworkConnectionLost(const Error& error) noexcept;
bool isNotConnectedToInternet(const Error& error) noexcept;

bool isURLCancellation(const ErrorPtr& error) noexcept;
bool isCancellation(const ErrorPtr& error) noexcept;
bool isNetworkConnectionLost(const ErrorPtr& error) noexcept;
bool isNotConnectedToInternet(const ErrorPtr& error) noexcept;

bool isURLCancellation(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);
bool isNetworkConnectionLost(const std::exception_ptr& error);
bool isNotConnectedToInternet(const std::exception_ptr& error);

}  // namespace nvk
