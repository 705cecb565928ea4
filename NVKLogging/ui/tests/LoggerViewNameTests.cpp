/*
 * Tests loggerViewName by hosting named views in a HeadlessHost, with and without a function
 * registered under loggerViewNameModifier. Without one, the rendered frames must match those of
 * the plain view; with one, the function must receive the name, call site and console flag, and
 * the modifier it returns must be applied to the content. A function is registered before the view
 * is named, and TearDown clears it from the shared container.
 */
#include <gtest/gtest.h>

#include "nvk/LoggerViewName.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <source_location>
#include <string>
#include <vector>

using namespace nvk;
using namespace nvk::ui;

namespace logger_view_name_tests {

// A counter whose text shows how often its button was pressed.
struct Counter {
    View body(ViewContext& ctx) const {
        auto taps = ctx.state(0);
        return VStack({Text("Taps " + std::to_string(taps.get())) | accessibilityIdentifier("count"),
                       Button("Tap", [taps] { taps.mutate([](int& n) { ++n; }); }) |
                           accessibilityIdentifier("tap")}) |
               padding(10);
    }
};

HeadlessHost::Options smallWindow() {
    HeadlessHost::Options options;
    options.size = {200, 120};
    options.scale = 1;
    return options;
}

// Renders the view, taps its button twice and renders again.
std::vector<std::vector<std::uint8_t>> renderTappingTwice(View view) {
    HeadlessHost host(std::move(view), smallWindow());
    // The first frame is taken before the taps and the second after both, so the result holds the
    // "Taps 0" and "Taps 2" pictures as PNG bytes.
    std::vector<std::vector<std::uint8_t>> frames{host.render()->pngData()};
    EXPECT_TRUE(host.click("tap"));
    EXPECT_TRUE(host.click("tap"));
    host.update();
    frames.push_back(host.render()->pngData());
    return frames;
}

struct Call {
    std::string viewName;
    SourceLocation sourceLocation;
    bool logToConsole = false;
};

class LoggerViewNameTests : public ::testing::Test {
protected:
    // The container is shared by the whole process, so a leftover function would reach the next
    // test; the first test asserts that none is registered.
    void TearDown() override { loggerViewNameModifier().reset(); }
};

TEST_F(LoggerViewNameTests, WithNothingRegisteredTheNamedViewRendersAndBehavesLikeTheView) {
    ASSERT_FALSE(loggerViewNameModifier()().has_value());
    const auto plain = renderTappingTwice(Counter{});
    const auto named = renderTappingTwice(View(Counter{}) | loggerViewName("Counter", true));
    ASSERT_NE(plain.front(), plain.back());  // the taps changed what is drawn
    EXPECT_EQ(named, plain);
}

TEST_F(LoggerViewNameTests, RegisteredFunctionGetsTheDeclarationAndItsModifierIsApplied) {
    auto calls = std::make_shared<std::vector<Call>>();
    // Registration has to come first: LoggerViewName::body looks the function up and stores the
    // result in the modifier it applies.
    loggerViewNameModifier().registerFactory([calls] {
        return std::optional<LoggerViewNameModifierFunction>(
            [calls](const std::string& name, const SourceLocation& location, bool logToConsole) {
                calls->push_back({name, location, logToConsole});
                return AnyViewModifier::initWithBody(
                    [name](View content) { return std::move(content) | accessibilityIdentifier("named:" + name); });
            });
    });

    // clang-format off
    const auto here = std::source_location::current(); View view = View(Counter{}) | loggerViewName("Counter", true);
    // clang-format on
    HeadlessHost host(std::move(view), smallWindow());

    // The function runs on every evaluation of the modifier's body, so the test reads the first
    // call and expects no exact count.
    ASSERT_FALSE(calls->empty());
    EXPECT_EQ(calls->front().viewName, "Counter");
    EXPECT_TRUE(calls->front().logToConsole);
    // Both call sites are taken on one source line, which keeps their line numbers equal;
    // splitting that line would break this check.
    EXPECT_EQ(calls->front().sourceLocation, LogCallSite(here).sourceLocation());
    EXPECT_EQ(calls->front().sourceLocation.file, "ui/LoggerViewNameTests.cpp");
    ASSERT_TRUE(host.element("named:Counter").has_value());

    // The content keeps working under the applied modifier.
    ASSERT_TRUE(host.click("tap"));
    // Evaluates the view again after the click, so that the label is built from the new count.
    host.update();
    EXPECT_EQ(host.element("count")->label, "Taps 1");
}

TEST_F(LoggerViewNameTests, AnExplicitCallSiteAndConsoleFlagArePassedThrough) {
    std::optional<Call> received;
    // The lambda writes to received by reference; received is declared before the host and so
    // outlives every evaluation the host makes.
    loggerViewNameModifier().registerFactory([&received] {
        return std::optional<LoggerViewNameModifierFunction>(
            [&received](const std::string& name, const SourceLocation& location, bool logToConsole) {
                received = Call{name, location, logToConsole};
                return AnyViewModifier::identity();
            });
    });
    HeadlessHost host(Text("Hi") | loggerViewName("Home", false, LogCallSite("Screens/Home.cpp", 12, "body")),
                      smallWindow());
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->viewName, "Home");
    EXPECT_FALSE(received->logToConsole);
    EXPECT_EQ(received->sourceLocation, SourceLocation("Screens/Home.cpp", 12, "body"));
}

}  // namespace
