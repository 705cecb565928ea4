/*
 * Checks four yes-or-no questions about an error: URL cancellation, cancellation of any kind, a
 * lost connection and no internet. Each row of a table goes through classify three times, as an
 * Error reference, as an ErrorPtr and as a caught exception_ptr, and the answers must be the same.
 * Separate tests cover a base-class reference, null errors and exceptions that are not an Error.
 */
#include "nvk/ErrorClassification.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace nvk {
namespace error_classification_tests {

// The code is 0 whatever the flag says, so the two table rows that use this payload can differ
// only through representsCancellation.
struct StopPayload {
    static constexpr std::string_view errorDomain = "CoreUtilitiesTests.StopPayload";
    bool cancelled = false;
    std::int64_t errorCode() const { return 0; }
    bool representsCancellation() const { return cancelled; }
};
static_assert(CustomCancellationError<StopPayload>);

// Rows and classify fill these fields by position, so a change of order here must be made in both
// places too.
struct Expected {
    bool urlCancellation;
    bool cancellation;
    bool connectionLost;
    bool notConnected;
};

struct Case {
    std::string name;
    ErrorPtr error;
    Expected expected;
};

ErrorPtr platformError(std::string_view domain, std::int64_t code) {
    return std::make_shared<Error>(std::string(domain), code);
}

// Many rows are near misses. The code -999 counts as cancellation in the URL domain but not in the
// Cocoa one, and -1005 means a lost connection for URL but nothing for POSIX. The last row shows
// that an underlying error is not consulted.
std::vector<Case> cases() {
    return {
        {"URL cancelled", platformError(kURLErrorDomain, -999), {true, true, false, false}},
        {"built-in cancellation", std::make_shared<CancellationError>(), {false, true, false, false}},
        {"feature error opting in", makeError(StopPayload{true}), {false, true, false, false}},
        {"feature error opting out", makeError(StopPayload{false}), {false, false, false, false}},
        {"POSIX 53", platformError(kPOSIXErrorDomain, 53), {false, false, true, false}},
        {"POSIX connection reset 54", platformError(kPOSIXErrorDomain, 54), {false, false, false, false}},
        {"URL timed out", platformError(kURLErrorDomain, -1001), {false, false, false, false}},
        {"URL connection lost", platformError(kURLErrorDomain, -1005), {false, false, true, false}},
        {"URL not connected", platformError(kURLErrorDomain, -1009), {false, false, false, true}},
        {"POSIX -1005", platformError(kPOSIXErrorDomain, -1005), {false, false, false, false}},
        {"Cocoa -999", platformError(kCocoaErrorDomain, -999), {false, false, false, false}},
        {"URL -999 only as underlying",
         std::make_shared<Error>("Other", 1, "", ErrorUserInfo{}, platformError(kURLErrorDomain, -999)),
         {false, false, false, false}},
    };
}

void expectClassification(const std::string& label, const Expected& expected, const Expected& actual) {
    // The trace adds the label to each failure below, which would otherwise not tell which row and
    // which form of error was at fault.
    SCOPED_TRACE(label);
    EXPECT_EQ(actual.urlCancellation, expected.urlCancellation);
    EXPECT_EQ(actual.cancellation, expected.cancellation);
    EXPECT_EQ(actual.connectionLost, expected.connectionLost);
    EXPECT_EQ(actual.notConnected, expected.notConnected);
}

template <class E>
Expected classify(const E& error) {
    return {isURLCancellation(error), isCancellation(error), isNetworkConnectionLost(error),
            isNotConnectedToInternet(error)};
}

TEST(ErrorClassificationTests, DomainAndCodeTableOnEveryFormOfError) {
    for (const auto& c : cases()) {
        expectClassification(c.name + " (Error)", c.expected, classify(*c.error));
        expectClassification(c.name + " (ErrorPtr)", c.expected, classify(c.error));
        // Declared outside the try block so that the captured exception is still held when it is
        // classified after the catch.
        std::exception_ptr thrown;
        try {
            c.error->raise();
        } catch (...) {
            thrown = std::current_exception();
        }
        expectClassification(c.name + " (exception_ptr)", c.expected, classify(thrown));
    }
}

TEST(ErrorClassificationTests, TestsSeeTheDynamicTypeThroughABaseReference) {
    const CancellationError cancellation;
    // The static type is now plain Error, so the answer has to come from the object's run-time
    // type.
    const Error& base = cancellation;
    EXPECT_TRUE(isCancellation(base));
    EXPECT_FALSE(isURLCancellation(base));
}

TEST(ErrorClassificationTests, AbsentAndForeignErrors) {
    expectClassification("null ErrorPtr", {false, false, false, false}, classify(ErrorPtr{}));
    expectClassification("null exception_ptr", {false, false, false, false}, classify(std::exception_ptr{}));
    expectClassification("runtime_error", {false, false, false, false},
                         classify(std::make_exception_ptr(std::runtime_error("boom"))));
    // A connection aborted on this host's own sockets.
    const auto aborted = std::make_exception_ptr(std::system_error(ECONNABORTED, std::generic_category()));
    // The constant's number depends on the platform, 53 on macOS and 103 on Linux, so the test
    // uses the host's own value where the table uses a fixed 53.
    expectClassification("system ECONNABORTED", {false, false, true, false}, classify(aborted));
}

}  // namespace
}  // namespace nvk
