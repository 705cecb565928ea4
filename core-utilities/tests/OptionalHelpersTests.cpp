/*
 * Checks free functions over std::optional: mapping, filtering, union of optional sets, and
 * unwrapping that throws when the value is absent. Unwrapping has two forms. One records a source
 * location in the error, and the other asks a callable for the error to throw. Callables are
 * expected to run just when their result is needed, which the tests prove with counters.
 */
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/OptionalHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace nvk {
namespace optional_helpers_tests {

// The concept is checked at compile time, with a plain int as the type that must not satisfy it.
static_assert(OptionalProtocol<std::optional<int>>);
static_assert(!OptionalProtocol<int>);

// A plain payload with a domain and a code. It is not an exception class itself, so unwrap throws
// it inside TypedError<Oops>.
struct Oops {
    static constexpr std::string_view errorDomain = "Tests.Oops";
    int code = 0;
    std::int64_t errorCode() const { return code; }
};

TEST(OptionalHelpersTests, OptionalViewMapAndFlatMap) {
    const std::optional<int> five = makeOptional<std::optional<int>>(5);
    EXPECT_EQ(optionalValue(five), 5);
    EXPECT_EQ(map(five, [](int v) { return std::to_string(v); }), "5");
    EXPECT_EQ(map(std::optional<int>(), [](int v) { return v; }), std::nullopt);
    EXPECT_EQ(flatMap(five, [](int v) { return v > 3 ? std::optional<int>(v) : std::nullopt; }), 5);
    EXPECT_EQ(flatMap(five, [](int) { return std::optional<int>(); }), std::nullopt);
    // An exception from the callable passes through to the caller and is not turned into an absent
    // result.
    EXPECT_THROW(map(five, [](int) -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(OptionalHelpersTests, UnwrapRecordsTheCallingSite) {
    const std::optional<int> absent;
    try {
        (void)unwrap(absent, SourceLocation("ObjectLoader/FilenameStringConvertible", 35, "init(fromFilenameValue:)"));
        // Reached when unwrap returns normally, which would mean the absent value went unnoticed.
        FAIL();
    } catch (const Error& error) {
        const auto* payload = error.as<OptionalUnwrapFailedError>();
        // The lookup by payload type yields a pointer, so a mismatch must stop the test before the
        // fields are read.
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->file, "ObjectLoader/FilenameStringConvertible");
        EXPECT_EQ(payload->line, 35u);
        EXPECT_EQ(payload->function, "init(fromFilenameValue:)");
    }
    try {
        (void)unwrap(absent);
        FAIL();
    } catch (const Error& error) {
        // Without an explicit location the caller's own file is recorded, shortened to the module
        // and file name with the tests directory left out.
        EXPECT_EQ(error.as<OptionalUnwrapFailedError>()->file, "core-utilities/OptionalHelpersTests.cpp");
    }
    EXPECT_EQ(unwrap(std::optional<int>(3), NVK_HERE("test()")), 3);
}

TEST(OptionalHelpersTests, UnwrapOrThrowCallsTheMakerOnlyWhenAbsent) {
    int made = 0;
    EXPECT_EQ(unwrap(std::optional<int>(1), [&] { ++made; return Oops{1}; }), 1);
    EXPECT_EQ(made, 0);
    try {
        (void)unwrap(std::optional<int>(), [&] { ++made; return Oops{7}; });
        FAIL();
    } catch (const TypedError<Oops>& error) {
        EXPECT_EQ(error.payload().code, 7);
    }
    // CancellationError can be caught under its own type, unlike Oops above, which needs the
    // TypedError wrapper.
    EXPECT_THROW((void)unwrap(std::optional<int>(), [] { return CancellationError(); }), CancellationError);
    // Still 1: the present value never called its maker, and the cancellation maker does not
    // count.
    EXPECT_EQ(made, 1);
}

TEST(OptionalHelpersTests, FilterKeepsOnlyWhatThePredicateAccepts) {
    int calls = 0;
    EXPECT_EQ(filter(std::optional<int>(), [&](int) { ++calls; return true; }), std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(filter(std::optional<int>(4), [](int v) { return v % 2 == 0; }), 4);
    EXPECT_EQ(filter(std::optional<int>(3), [](int v) { return v % 2 == 0; }), std::nullopt);
}

TEST(OptionalHelpersTests, UnionTreatsEmptySetsAsAbsent) {
    using Set = std::optional<std::set<int>>;
    struct Case {
        Set a;
        Set b;
        Set expected;
    };
    // An empty set and an absent one combine to an absent result, not to an empty set. Where one
    // side has members they are kept as they are, and {1, 2} with {2, 3} merges to {1, 2, 3}.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::set<int>{}, std::nullopt, std::nullopt},
        {std::set<int>{}, std::set<int>{1}, std::set<int>{1}},
        {std::set<int>{1}, std::set<int>{}, std::set<int>{1}},
        {std::set<int>{1, 2}, std::set<int>{2, 3}, std::set<int>{1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(optionalUnion(c.a, c.b), c.expected);
}

TEST(OptionalHelpersTests, ErrorsUseTheDefaultDomainAndCode) {
    const auto error = makeError(NonOptionalError{});
    EXPECT_EQ(error->domain(), "CoreUtilities.NonOptionalError");
    EXPECT_EQ(error->code(), 1);
}

TEST(OptionalHelpersTests, LockedOptionalBoxesAcceptEveryConformer) {
    OSAllocatedUnfairLock<std::optional<std::string>> box;
    // The box starts with nullopt, so the callable runs and the result reports that this call did
    // the initializing.
    EXPECT_TRUE(box.initializeIfNeeded([] { return std::string("x"); }).initialized);
}

}  // namespace
}  // namespace nvk
