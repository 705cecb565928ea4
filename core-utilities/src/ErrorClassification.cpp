/*
 * Classifies errors by comparing domain and code with known URL and POSIX values. The Error
 * overloads hold the rules, and the ErrorPtr and exception_ptr overloads unwrap their argument and
 * forward to them. A null pointer of either kind answers false.
 */
#include "nvk/ErrorClassification.h"

#include <cerrno>

namespace nvk {

namespace {

// Both parts must agree, because a number has meaning only within its domain.
bool hasDomainAndCode(const Error& error, std::string_view domain, std::int64_t code) noexcept {
    return error.code() == code && error.domain() == domain;
}

template <class Test>
bool testThrown(const std::exception_ptr& thrown, Test test) {
    if (!thrown) return false;
    const ErrorPtr error = toError(thrown);
    return error && test(*error);
}

}  // namespace

bool isURLCancellation(const Error& error) noexcept {
    return hasDomainAndCode(error, kURLErrorDomain, kURLErrorCancelled);
}

bool isCancellation(const Error& error) noexcept {
    // Wider than the URL test: an error of another domain also counts when it reports itself as a
    // cancellation.
    return isURLCancellation(error) || error.representsCancellation();
}

bool isNetworkConnectionLost(const Error& error) noexcept {
    // ECONNABORTED differs between platforms, 103 on Linux and 53 on Darwin, so the fixed constant
    // and the host's value are both accepted.
    if (error.domain() == kPOSIXErrorDomain) {
        // Errors bridged from this host's own sockets carry its errno value.
        return error.code() == kPOSIXErrorConnectionAborted || error.code() == ECONNABORTED;
    }
    return hasDomainAndCode(error, kURLErrorDomain, kURLErrorNetworkConnectionLost);
}

bool isNotConnectedToInternet(const Error& error) noexcept {
    return hasDomainAndCode(error, kURLErrorDomain, kURLErrorNotConnectedToInternet);
}

bool isURLCancellation(const ErrorPtr& error) noexcept { return error && isURLCancellation(*error); }
bool isCancellation(const ErrorPtr& error) noexcept { return error && isCancellation(*error); }
bool isNetworkConnectionLost(const ErrorPtr& error) noexcept { return error && isNetworkConnectionLost(*error); }
bool isNotConnectedToInternet(const ErrorPtr& error) noexcept { return error && isNotConnectedToInternet(*error); }

bool isURLCancellation(const std::exception_ptr& error) {
    // The lambda selects the Error overload; the bare function name would be ambiguous as a
    // template argument.
    return testThrown(error, [](const Error& e) { return isURLCancellation(e); });
}
bool isCancellation(const std::exception_ptr& error) {
    return testThrown(error, [](const Error& e) { return isCancellation(e); });
}
bool isNetworkConnectionLost(const std::exception_ptr& error) {
    return testThrown(error, [](const Error& e) { return isNetworkConnectionLost(e); });
}
bool isNotConnectedToInternet(const std::exception_ptr& error) {
    return testThrown(error, [](const Error& e) { return isNotConnectedToInternet(e); });
}

}  // namespace nvk
