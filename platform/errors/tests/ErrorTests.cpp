/*
 * Checks that errors keep their domain, code, payload and dynamic type while held as an ErrorPtr,
 * and that foreign exceptions are converted to the same model. Most cases throw inside capture()
 * and inspect what comes back.
 */
#include "nvk/Error.h"

#include <gtest/gtest.h>

#include <system_error>

namespace nvk {
namespace error_tests {

struct SampleError {
    static constexpr std::string_view errorDomain = "Sample.SampleError";
    enum class Kind { first, second } kind;
    int detail = 0;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
    std::string errorDescription() const { return "sample " + std::to_string(detail); }
};

// With no errorDescription(), this payload gets the default text, "Sample.CancellingError error
// 0".
struct CancellingError {
    static constexpr std::string_view errorDomain = "Sample.CancellingError";
    bool cancelled;
    std::int64_t errorCode() const { return 0; }
    bool representsCancellation() const { return cancelled; }
};

TEST(ErrorTests, TypedErrorKeepsPayloadDomainAndCodeThroughErrorPtr) {
    ErrorPtr held = capture([] { raise(SampleError{SampleError::Kind::second, 7}); });
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->domain(), "Sample.SampleError");
    // The code is the case index, and second is case 1.
    EXPECT_EQ(held->code(), 1);
    EXPECT_STREQ(held->what(), "sample 7");
    ASSERT_NE(held->as<SampleError>(), nullptr);
    EXPECT_EQ(held->as<SampleError>()->detail, 7);
    // as() matches the exact payload type, so asking for another one gives null.
    EXPECT_EQ(held->as<CancellingError>(), nullptr);

    // raise() rethrows with the dynamic type, so a typed catch still matches.
    EXPECT_THROW(held->raise(), TypedError<SampleError>);
}

TEST(ErrorTests, CancellationIsRecognisable) {
    EXPECT_TRUE(CancellationError().representsCancellation());
    EXPECT_TRUE(makeError(CancellingError{true})->representsCancellation());
    // The answer comes from the payload's value, not from the mere presence of
    // representsCancellation().
    EXPECT_FALSE(makeError(CancellingError{false})->representsCancellation());
    EXPECT_FALSE(Error("NSURLErrorDomain", -1001).representsCancellation());
    // Both clone() and raise() are overridden in the subclass; with the base versions the copy
    // would be sliced to a plain Error and this catch would fail.
    EXPECT_THROW(CancellationError().clone()->raise(), CancellationError);
}

TEST(ErrorTests, ForeignExceptionsAreBridged) {
    auto posix = capture([] { throw std::system_error(53, std::generic_category()); });
    EXPECT_EQ(posix->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(posix->code(), 53);

    auto other = capture([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(other->domain(), "nvk.UnknownError");
    EXPECT_STREQ(other->what(), "boom");

    // A callable that returns normally gives null, which is how callers tell success from failure.
    EXPECT_EQ(capture([] {}), nullptr);
    EXPECT_EQ(Error("D", 3).description(), "D error 3");
}

}  // namespace
}  // namespace nvk
