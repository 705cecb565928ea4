/*
 * Checks handlers, which wrap a callable that takes an action and may carry an identity that
 * decides equality. Types with an Action, an identity and a handle method can be turned into
 * handlers, bound to a fixed action, or mapped from another input. Handlers can also be wrapped to
 * run extra work around one case of the action, or feed a subject that several sinks watch.
 */
#include "nvk/Handler.h"

#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

using nvk::Handler;

namespace handler_tests {

struct Tap {
    int index;
};
struct Close {};
using ScreenAction = std::variant<Tap, Close>;

// Joins a function that wraps a Tap into the variant with one that takes it out again. The second
// gives nullopt for Close, which is how before and after can leave other actions alone.
nvk::CasePath<ScreenAction, Tap> tapCase() {
    return {0, "tap", [](Tap tap) { return ScreenAction(tap); },
            [](const ScreenAction& action) -> std::optional<Tap> {
                if (const auto* tap = std::get_if<Tap>(&action)) return *tap;
                return std::nullopt;
            }};
}

// An object conformer: identified by its address.
class Screen {
public:
    using Action = ScreenAction;
    // The address is the identity, so a copy of a Screen would count as a different receiver.
    std::optional<nvk::ObjectIdentifier> identity() const { return this; }
    void handle(const Action& action) const { received.push_back(std::holds_alternative<Tap>(action) ? "tap" : "close"); }
    // Mutable because handle is const and still has to record what arrived.
    mutable std::vector<std::string> received;
};

// A value conformer without identity.
struct Counter {
    using Action = int;
    // Copies of a Counter share this total, so the test can read the sum even when a copy did the
    // handling.
    std::shared_ptr<int> total = std::make_shared<int>(0);
    std::optional<nvk::ObjectIdentifier> identity() const { return std::nullopt; }
    void handle(const int& value) const { *total += value; }
};

static_assert(nvk::ActionHandling<Screen>);
static_assert(nvk::ActionHandling<Counter>);
static_assert(nvk::ActionHandling<Handler<int>>);


TEST(HandlerTests, EqualityNeedsAnIdentity) {
    auto screen = std::make_shared<Screen>();
    EXPECT_EQ(nvk::asHandler(screen), nvk::asHandler(screen));
    EXPECT_NE(nvk::asHandler(screen), nvk::asHandler(std::make_shared<Screen>()));

    Counter counter;
    const auto valueHandler = nvk::asHandler(counter);
    // With no identity there is nothing to compare, so a handler does not even equal itself. Code
    // that looks for a handler by equality cannot find such a one.
    EXPECT_FALSE(valueHandler == valueHandler);
    EXPECT_FALSE(nvk::asHandler(counter) == nvk::asHandler(counter));
    const auto ignoring = Handler<int>::ignoringHandler();
    EXPECT_FALSE(ignoring == ignoring);
}

TEST(HandlerTests, BindAndMapKeepTheReceiversIdentity) {
    // Only the address of this variable matters, as a stand-alone identity; its value is not read.
    int marker = 0;
    const Handler<std::monostate> identified([](const std::monostate&) {}, &marker);
    EXPECT_EQ(nvk::bindHandler(identified, std::monostate{}), identified);
    // The input type changes from monostate to string, yet the result equals the original because
    // the identity is carried over.
    EXPECT_EQ((nvk::mapHandler<std::string>(identified, [](const std::string&) { return std::monostate{}; })),
              identified);

    const Handler<std::monostate> anonymous([](const std::monostate&) {});
    EXPECT_FALSE(nvk::bindHandler(anonymous, std::monostate{}) == anonymous);
    EXPECT_FALSE(nvk::bindHandler(anonymous, std::monostate{}) == nvk::bindHandler(anonymous, std::monostate{}));
}

TEST(HandlerTests, ClosuresForwardToTheReceiver) {
    Counter counter;
    nvk::send(counter, 2);
    nvk::bind(counter, 3)();
    // A bound closure accepts arguments and drops them, so this sends 3 a second time.
    nvk::bind(counter, 3)("ignored", 1, 2.0);
    int transforms = 0;
    auto twice = nvk::map(counter, [&](int a, int b) {
        ++transforms;
        return a + b;
    });
    twice(10, 20);
    // The sum is one direct send of 2, two bound sends of 3, and one mapped send of 10 + 20.
    EXPECT_EQ(*counter.total, 2 + 3 + 3 + 30);
    EXPECT_EQ(transforms, 1);

    auto screen = std::make_shared<Screen>();
    const auto handler = nvk::mapHandler<int>(screen, [](int index) { return ScreenAction(Tap{index}); });
    handler.handle(4);
    EXPECT_EQ(handler, nvk::asHandler(screen));
    EXPECT_EQ(screen->received, std::vector<std::string>{"tap"});

    int empties = 0;
    const Handler<std::monostate> empty([&](const std::monostate&) { ++empties; });
    nvk::send(empty);
    EXPECT_EQ(empties, 1);
}

TEST(HandlerTests, BeforeAndAfterRunAroundTheMatchingCase) {
    auto screen = std::make_shared<Screen>();
    std::vector<std::string> order;
    // The inner closure copies the what pointer because the parameter is gone once log returns,
    // and refers to order, which lives until the test ends.
    auto log = [&](const char* what) { return [&order, what] { order.push_back(what); }; };
    const auto base = Handler<ScreenAction>([&](const ScreenAction& action) {
        screen->handle(action);
        order.push_back("handled");
    });

    const auto beforeTap = nvk::before(base, tapCase(), log("before"));
    const auto afterTap = nvk::after(base, tapCase(), log("after"));
    beforeTap.handle(Close{});
    EXPECT_EQ(order, std::vector<std::string>{"handled"});
    order.clear();
    beforeTap.handle(Tap{1});
    afterTap.handle(Tap{2});
    // The first two entries come from beforeTap and the last two from afterTap. The Close sent
    // earlier logged only "handled", so the extra step did not run for it.
    EXPECT_EQ(order, (std::vector<std::string>{"before", "handled", "handled", "after"}));
    EXPECT_FALSE(beforeTap.identity().has_value());
}

TEST(HandlerTests, PassthroughDeliversEveryActionInOrder) {
    auto [subject, handler] = Handler<int>::passthrough();
    std::vector<int> first;
    std::vector<int> second;
    auto a = nvk::sink(subject, [&](const int& value) { first.push_back(value); });
    auto b = nvk::sink(subject, [&](const int& value) { second.push_back(value); });
    // Both sinks are attached before the first action is sent, so both are expected to see 1, 2
    // and 3.
    for (int i = 1; i <= 3; ++i) handler.handle(i);
    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second, first);
}

}  // namespace handler_tests
