/*
 * Tests the reading and writing of accessibility attributes: conversion of raw results, element
 * read-outs, the choice of a text window, searches up the parent chain and the switching on of
 * accessibility. Where an element is needed, the test scripts an AXFakeElement with values,
 * failures or hits, calls the function on the element paired with it, and checks the result, often
 * together with what the fake recorded. Fakes are made inside the test that uses them, so tests
 * share no state. Within a test the order of steps matters, as later steps build on what was set
 * earlier.
 */
#include "nvk/AXFakeElement.h"
#include "nvk/AXUIElementAttributes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nvk;

namespace ax_attributes_tests {

// Type code and payload are given separately so that a test can also pair them wrongly, such as
// the point code 1 with a Size.
AXValue wrap(std::int32_t type, AXValue::Payload payload) { return AXValue(type, std::move(payload)); }

// Gives the kind of conversion error that f throws. None covers both no error and an Error of
// another type, so comparing with an expected kind fails in either case.
std::optional<AXCopyAttributeError::Case> conversionFailure(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        if (auto* p = e.as<AXCopyAttributeError>()) return p->kind;
    }
    return std::nullopt;
}

TEST(AXUIElementAttributes, ConversionTable) {
    const std::optional<CFValue> size = CFValue(wrap(2, Size{3, 4}));
    // The no-value code is never an error, also through the throwing access.
    EXPECT_EQ(convertAttributeResult<std::string>(kAXErrorNoValue, std::nullopt), std::nullopt);
    // Success without a value is treated like the no-value code: none, not an error.
    EXPECT_EQ(convertAttributeResult<std::string>(kAXErrorSuccess, std::nullopt), std::nullopt);
    EXPECT_EQ(convertAttributeResult<std::string>(kAXErrorSuccess, CFValue(std::string("a"))), "a");
    EXPECT_EQ(convertAttributeResult<std::int64_t>(kAXErrorSuccess, CFValue(CFNumber{7})), 7);
    EXPECT_EQ(convertAttributeResult<double>(kAXErrorSuccess, CFValue(CFNumber{0.5})), 0.5);
    EXPECT_EQ(convertAttributeResult<bool>(kAXErrorSuccess, CFValue(true)), true);
    EXPECT_EQ(convertAttributeResult<Size>(kAXErrorSuccess, size), (Size{3, 4}));
    // The unwrapped size is not a point: none, not an error.
    EXPECT_EQ(convertAttributeResult<Point>(kAXErrorSuccess, size), std::nullopt);
    EXPECT_EQ(convertAttributeResult<CFRange>(kAXErrorSuccess, CFValue(wrap(4, CFRange{5, 6}))), (CFRange{5, 6}));
    EXPECT_EQ(convertAttributeResult<Rect>(kAXErrorSuccess, CFValue(wrap(3, Rect(1, 2, 3, 4)))), Rect(1, 2, 3, 4));
    // A value of another kind than the wanted one reads as none.
    EXPECT_EQ(convertAttributeResult<std::string>(kAXErrorSuccess, CFValue(CFNumber{1})), std::nullopt);
    EXPECT_EQ(convertAttributeResult<std::string>(kAXErrorSuccess, CFValue(CFOther{"CFDate"})), std::nullopt);

    using C = AXCopyAttributeError::Case;
    // A wrapper that cannot be unwrapped is an error, unlike the size above, which unwraps but is
    // of the wrong kind. Code 0 is reported as illegal, code 5 as a carried AXError, and code 9,
    // which has no kind of its own here, as a failed conversion.
    EXPECT_EQ(conversionFailure([] { convertAttributeResult<Point>(0, CFValue(wrap(0, std::monostate{}))); }),
              C::valueTypeIllegal);
    EXPECT_EQ(conversionFailure([] { convertAttributeResult<Point>(0, CFValue(wrap(5, AXError{-25200}))); }),
              C::valueTypeAXError);
    EXPECT_EQ(conversionFailure([] { convertAttributeResult<Point>(0, CFValue(wrap(9, std::monostate{}))); }),
              C::failedToConvert);
    // A point-kind value that does not unwrap.
    EXPECT_EQ(conversionFailure([] { convertAttributeResult<Point>(0, CFValue(wrap(1, Size{}))); }),
              C::failedToConvert);

    // A failed call surfaces as AXCallError with its code kept, not as one of the conversion
    // errors above. FAIL() keeps the test from passing when nothing is thrown.
    try {
        convertAttributeResult<std::string>(kAXErrorAPIDisabled, std::nullopt);
        FAIL() << "no error";
    } catch (const Error& e) {
        ASSERT_NE(e.as<AXCallError>(), nullptr);
        EXPECT_EQ(e.as<AXCallError>()->error, kAXErrorAPIDisabled);
    }
}

TEST(AXUIElementAttributes, ReadOutsTurnErrorsIntoNone) {
    auto [element, fake] = AXFakeElement::make();
    fake->fail("AXTitle", kAXErrorAPIDisabled);
    fake->set("AXRole", std::string("AXWebArea"));
    // A subrole outside the known list reads as none, just like a missing one.
    fake->set("AXSubrole", std::string("AXSomethingNew"));
    fake->set("AXSize", wrap(2, Size{10, 20}));
    // For lists, none becomes empty: the children fail to read and the windows were never set, yet
    // both come back as empty lists.
    fake->fail("AXChildren", kAXErrorCannotComplete);
    EXPECT_EQ(AXElement::title(element), std::nullopt);
    EXPECT_EQ(AXElement::role(element), KnownAXRole::webArea);
    EXPECT_EQ(AXElement::subrole(element), std::nullopt);
    EXPECT_TRUE(AXElement::children(element).empty());
    EXPECT_TRUE(AXElement::windows(element).empty());
    EXPECT_EQ(AXElement::windowID(element), std::nullopt);
    // Only the size: no frame, and position is read first.
    EXPECT_EQ(AXElement::frame(element), std::nullopt);
    EXPECT_EQ(fake->reads().back(), "AXPosition");
    // With both parts present the frame is put together from the position {1, 2} and the size {10,
    // 20}.
    fake->set("AXPosition", wrap(1, Point{1, 2}));
    EXPECT_EQ(AXElement::frame(element), Rect(1, 2, 10, 20));
    EXPECT_EQ(AXElement::position(element), (Point{1, 2}));
    fake->setWindowID(42);
    EXPECT_EQ(AXElement::windowID(element), 42u);
}

struct WindowCase {
    std::size_t length;
    // None leaves the attribute unset on the fake, which differs from an empty selection such as
    // {50000, 0}.
    std::optional<CFRange> selection;
    std::optional<CFRange> expectedRange;  // none: read whole through "AXValue"
};

// Text of up to 80000 characters is read whole. Longer text is read through one range that starts
// 80000 before the selection, but not below 0, and is 160000 plus the selection's length long, cut
// at the end of the text. {100000, 10} gives start 20000 and length 160010. {190000, 5000} starts
// at 110000, where only 90000 of the 200000 are left. A start held at 0 does not shorten the
// range: {50000, 0} gives {0, 160000}.
TEST(AXUIElementAttributes, TextContentWindowing) {
    const WindowCase cases[] = {
        {80000, std::nullopt, std::nullopt},
        {80001, std::nullopt, CFRange{0, 80001}},
        // No selection: the last 80001 characters.
        {200000, std::nullopt, CFRange{200000 - 1 - 80000, 80001}},
        {200000, CFRange{100000, 10}, CFRange{20000, 160010}},
        {200000, CFRange{50000, 0}, CFRange{0, 160000}},
        {200000, CFRange{190000, 5000}, CFRange{110000, 90000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        auto [element, fake] = AXFakeElement::make();
        std::string text(c.length, 'x');
        // Puts a letter at every thousandth character, so a shifted window yields different text.
        // The letters repeat after 26000 characters; a shift by exactly that much shows only in
        // the range check below.
        for (std::size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('a' + (i / 1000) % 26);
        fake->setText(text);
        if (c.selection) fake->set("AXSelectedTextRange", wrap(4, *c.selection));
        const auto read = AXElement::textContent(element);
        ASSERT_TRUE(read);
        if (!c.expectedRange) {
            EXPECT_EQ(*read, text);
            // Reading whole must not ask for a range as well.
            EXPECT_TRUE(fake->rangesAsked().empty());
        } else {
            ASSERT_EQ(fake->rangesAsked().size(), 1u);
            EXPECT_EQ(fake->rangesAsked()[0], *c.expectedRange);
            EXPECT_EQ(*read, text.substr(c.expectedRange->location, c.expectedRange->length));
        }
    }
}

// Converting a double outside the int64 range is undefined behaviour in C++, so such numbers have
// to be sorted out before the conversion. The limits are not symmetric: -2^63 is itself an int64,
// while 2^63 is one more than the maximum. The maximum turned into a double rounds up to 2^63, so
// a plain "not greater than the maximum" test would let that value through. Fractions are cut
// toward zero: -2.75 gives -2.
TEST(AXUIElementAttributes, IntegersOutsideTheInt64RangeReadAsNone) {
    const struct {
        double number;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
        {9223372036854775808.0, std::nullopt},
        {-9223372036854777856.0, std::nullopt},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {-2.75, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertAttributeResult<std::int64_t>(kAXErrorSuccess, CFValue(CFNumber{c.number})), c.expected)
            << c.number;
    }
}

// The selection is brought inside the text before the window is worked out. {500000, 10} counts as
// starting at 200000, the end, so the window starts at 200000 - 80000 = 120000 and has 80000
// characters left. {100000, kMax} starts at 20000 and takes the remaining 180000.
TEST(AXUIElementAttributes, TextWindowAtTheLimitsStaysInsideTheText) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        CFRange selection;
        CFRange expected;
    } cases[] = {
        // A length from another process that would overflow the sum.
        {{100000, kMax}, {20000, 180000}},
        {{kMax, kMax}, {120000, 80000}},
        // Past the end: the window ends at the end of the text.
        {{500000, 10}, {120000, 80000}},
        {{200000, 0}, {120000, 80000}},
        // Negative values count as the start and as nothing selected.
        {{-5, 10}, {0, 160010}},
        {{std::numeric_limits<std::int64_t>::min(), -1}, {0, 160000}},
    };
    std::string text(200000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 1000) text[i] = static_cast<char>('a' + (i / 1000) % 26);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.location);
        auto [element, fake] = AXFakeElement::make();
        fake->setText(text);
        fake->set("AXSelectedTextRange", wrap(4, c.selection));
        const auto read = AXElement::textContent(element);
        // Has to stop the test on failure, because the next line indexes the first entry.
        ASSERT_EQ(fake->rangesAsked().size(), 1u);
        EXPECT_EQ(fake->rangesAsked()[0], c.expected);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, text.substr(static_cast<std::size_t>(c.expected.location), static_cast<std::size_t>(c.expected.length)));
    }
    // A count no int64 holds is no count: the whole value is read.
    auto [element, fake] = AXFakeElement::make();
    fake->set("AXNumberOfCharacters", CFNumber{1e300});
    fake->set("AXValue", std::string("whole"));
    EXPECT_EQ(AXElement::textContent(element), "whole");
    EXPECT_TRUE(fake->rangesAsked().empty());
}

TEST(AXUIElementAttributes, TextContentFallsBackToValue) {
    auto [element, fake] = AXFakeElement::make();
    // Above the 80000 limit, so the read by range is tried first and the whole value is the second
    // choice.
    fake->set("AXNumberOfCharacters", CFNumber{90000});
    fake->set("AXValue", std::string("whole"));
    // No "AXStringForRange" answer (the fake has no text).
    EXPECT_EQ(AXElement::textContent(element), "whole");
    // Now the count itself fails, which also leads to the whole value instead of an error.
    fake->fail("AXNumberOfCharacters", kAXErrorCannotComplete);
    EXPECT_EQ(AXElement::textContent(element), "whole");
}

// Builds n elements, each the child of the next: elements[0] is the innermost and the last one has
// no parent. Each element comes with its fake so that a test can change it afterwards.
std::vector<std::pair<AXUIElement, std::shared_ptr<AXFakeElement>>> chain(std::size_t n) {
    std::vector<std::pair<AXUIElement, std::shared_ptr<AXFakeElement>>> elements;
    for (std::size_t i = 0; i < n; ++i) {
        elements.push_back(AXFakeElement::make());
        elements.back().second->set("AXRole", std::string("AXGroup"));
        if (i > 0) elements[i - 1].second->setParent(elements[i].first);
    }
    return elements;
}

// The search asks the application for the element at the target's centre and climbs from there,
// the hit itself included, through at most 50 elements. Indexes 0 and 49 are therefore found and
// 50 is not.
TEST(AXUIElementAttributes, WebAreaSearchIsCappedAtFiftyElements) {
    auto [target, targetFake] = AXFakeElement::make();
    targetFake->set("AXPosition", wrap(1, Point{10, 20}));
    targetFake->set("AXSize", wrap(2, Size{101, 50}));
    auto [app, appFake] = AXFakeElement::make();
    for (std::size_t webAreaIndex : {0u, 49u, 50u}) {
        SCOPED_TRACE(webAreaIndex);
        // Longer than the cap, so that the cap and not the end of the chain stops the search in
        // the last round.
        auto elements = chain(60);
        elements[webAreaIndex].second->set("AXRole", std::string("AXWebArea"));
        appFake->setHit(kAXErrorSuccess, elements[0].first);
        const auto found = AXElement::webAreaAtCenter(target, app);
        if (webAreaIndex < 50) {
            EXPECT_EQ(found, elements[webAreaIndex].first);
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
    // The centre of the target: 10 + 101 / 2 = 60.5 and 20 + 50 / 2 = 45. The odd width shows that
    // the half is kept.
    EXPECT_EQ(appFake->hitsAsked().back(), (std::pair<float, float>{60.5f, 45.0f}));
    // A failed hit test throws, while a successful one that hits nothing gives none.
    appFake->setHit(kAXErrorCannotComplete, std::nullopt);
    EXPECT_THROW(AXElement::webAreaAtCenter(target, app), TypedError<AXCallError>);
    appFake->setHit(kAXErrorSuccess, std::nullopt);
    EXPECT_EQ(AXElement::webAreaAtCenter(target, app), std::nullopt);
}

// The element the search starts from is not tested itself: elements[0] matches too, but
// elements[2] is the answer.
TEST(AXUIElementAttributes, FirstAncestorSkipsTheReceiver) {
    auto elements = chain(4);
    elements[0].second->set("AXTitle", std::string("me"));
    elements[2].second->set("AXTitle", std::string("me"));
    auto isMe = [](const AXUIElement& e) { return AXElement::title(e) == "me"; };
    EXPECT_EQ(AXElement::firstAncestor(elements[0].first, isMe), elements[2].first);
    EXPECT_EQ(AXElement::firstAncestor(elements[2].first, isMe), std::nullopt);
    // A parent chain that loops ends the walk.
    elements[3].second->setParent(elements[1].first);
    EXPECT_EQ(AXElement::firstAncestor(elements[2].first, isMe), std::nullopt);
    EXPECT_EQ(AXElement::firstAncestor(elements[1].first, [](const AXUIElement&) { return false; }), std::nullopt);
    // Breaks the loop, which would otherwise keep its fakes alive after the test.
    elements[3].second->fail("AXParent", kAXErrorNoValue);  // the fakes hold their parents
}

// The bundle identifier decides which attribute is written and whether a true value is written
// again. The first case writes regardless; the second and third write only if the attribute is not
// yet true. The last differs from the third just by a capital letter and writes nothing, so
// identifiers are matched by case.
TEST(AXUIElementAttributes, EnableAccessibility) {
    struct Case {
        std::string bundle;
        std::string attribute;
        bool alreadyTrue;
        bool expectWrite;
    };
    const Case cases[] = {
        {"com.google.Chrome", "AXEnhancedUserInterface", true, true},
        {"com.linear", "AXManualAccessibility", true, false},
        {"com.linear", "AXManualAccessibility", false, true},
        {"com.Linear", "AXManualAccessibility", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto [app, fake] = AXFakeElement::make();
        // Sets the attribute to false rather than leaving it out, so the third case covers a
        // readable false.
        fake->set(c.attribute, c.alreadyTrue);
        AXElement::enableAccessibility(app, c.bundle);
        if (c.expectWrite) {
            ASSERT_EQ(fake->writes().size(), 1u);
            EXPECT_EQ(fake->writes()[0].first, c.attribute);
            EXPECT_EQ(fake->writes()[0].second, CFValue(true));
        } else {
            EXPECT_TRUE(fake->writes().empty());
        }
    }
    // Read errors are ignored here, and the set's own result is ignored.
    auto [app, fake] = AXFakeElement::make();
    fake->fail("AXManualAccessibility", kAXErrorCannotComplete);
    fake->setWriteResult(kAXErrorCannotComplete);
    EXPECT_NO_THROW(AXElement::enableAccessibility(app, "notion.id"));
    // The failed read did not hold back the write.
    EXPECT_EQ(fake->writes().size(), 1u);
    // The calls beneath do let errors out: with both flags false this one throws, and so does a
    // plain setAttribute, as the fake still refuses writes.
    EXPECT_THROW(AXElement::ensureBoolAttributeTrue(app, "AXManualAccessibility", false, false),
                 TypedError<AXCallError>);
    EXPECT_THROW(setAttribute(app, "AXValue", std::string("x")), TypedError<AXCallError>);
}

// Pins the raw strings and the size of both lists, so adding a role or subrole means changing the
// counts here. Matching is exact: a trailing space or another case gives none.
TEST(KnownAXRole, RawValuesRoundTrip) {
    EXPECT_EQ(allKnownAXRoles().size(), 14u);
    EXPECT_EQ(allKnownAXSubroles().size(), 26u);
    for (auto role : allKnownAXRoles()) EXPECT_EQ(knownAXRole(rawValue(role)), role);
    for (auto subrole : allKnownAXSubroles()) EXPECT_EQ(knownAXSubrole(rawValue(subrole)), subrole);
    EXPECT_EQ(knownAXRole("AXWebArea"), KnownAXRole::webArea);
    EXPECT_EQ(knownAXRole("AXWebArea "), std::nullopt);
    EXPECT_EQ(knownAXRole("axwebarea"), std::nullopt);
    // "AXUnknown" is a subrole in its own right and must not be confused with none, the answer for
    // a string that is not in the list.
    EXPECT_EQ(knownAXSubrole("AXUnknown"), KnownAXSubrole::unknown);
    EXPECT_EQ(knownAXSubrole("AXNotASubrole"), std::nullopt);
    EXPECT_EQ(rawValue(KnownAXRole::checkBox), "AXCheckBox");
    EXPECT_EQ(rawValue(KnownAXSubrole::processSwitcherList), "AXProcessSwitcherList");
}

}  // namespace ax_attributes_tests
