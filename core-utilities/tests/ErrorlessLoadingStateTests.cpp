/*
 * Checks a loading state with two cases, loading with an optional placeholder and loaded with a
 * value, and none for failure. States are built directly, from an optional or from a RequestState,
 * and then moved on by startLoading and finishLoading. The two cases compare unequal even when
 * they hold the same string, which the other checks rely on.
 */
#include "nvk/ErrorlessLoadingState.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace nvk {
namespace errorless_loading_state_tests {

using State = ErrorlessLoadingState<std::string>;

TEST(ErrorlessLoadingState, ConversionFromRequestStates) {
    using Request = RequestState<std::string>;
    // A failed reload still holds "old", as the assertion below confirms. Without that, the last
    // row would prove no more than the plain failure does.
    Request failedReload = Request::reloadingValue("old");
    failedReload.fail(std::make_shared<const Error>("Test", 1));
    ASSERT_TRUE(failedReload.value().has_value());

    const std::vector<std::pair<Request, State>> rows{
        {Request::loadingFirst(), State::loading()},
        {Request::reloadingValue("r"), State::loading("r")},
        {Request::succeeded("s"), State::loaded("s")},
        {Request(), State::loading()},
        {Request::failed(std::make_shared<const Error>("Test", 1)), State::loading()},
        {failedReload, State::loading()},  // the earlier value is not used
    };
    for (const auto& [request, expected] : rows) {
        EXPECT_EQ(State(request), expected) << request.debugDescription();
    }
}

TEST(ErrorlessLoadingState, Transitions) {
    State state = State::loaded("v");
    // The loaded value turns into the placeholder, and a second start keeps it instead of clearing
    // it.
    state.startLoading();
    EXPECT_EQ(state, State::loading("v"));
    state.startLoading();
    EXPECT_EQ(state, State::loading("v"));
    state.finishLoading("w");
    EXPECT_EQ(state, State::loaded("w"));
    State fresh;
    // Finishing needs no startLoading first, because a default state is already loading.
    fresh.finishLoading("x");
    EXPECT_EQ(fresh.loadedValue(), "x");
}

TEST(ErrorlessLoadingState, Readers) {
    const State withPlaceholder = State::loading("p");
    EXPECT_TRUE(withPlaceholder.isLoading());
    EXPECT_EQ(withPlaceholder.value(), "p");
    EXPECT_EQ(withPlaceholder.placeholder(), "p");
    EXPECT_EQ(withPlaceholder.loadedValue(), std::nullopt);

    const State loaded = State::loaded("v");
    EXPECT_TRUE(loaded.isLoaded());
    EXPECT_EQ(loaded.value(), "v");
    EXPECT_EQ(loaded.placeholder(), std::nullopt);

    EXPECT_EQ(State(), State::loading());
    // A filled optional becomes a loaded value, not a placeholder, and an empty one becomes
    // loading without a placeholder.
    EXPECT_EQ(State(std::optional<std::string>("a")), State::loaded("a"));
    EXPECT_EQ(State(std::optional<std::string>()), State::loading());
    EXPECT_NE(State::loading("p"), State::loading());
    EXPECT_NE(State::loading("v"), State::loaded("v"));
}

TEST(ErrorlessLoadingState, Map) {
    int calls = 0;
    auto length = [&](const std::string& s) {
        ++calls;
        return s.size();
    };
    EXPECT_EQ(State::loaded("abc").map(length), ErrorlessLoadingState<std::size_t>::loaded(3));
    EXPECT_EQ(State::loading("ab").map(length), ErrorlessLoadingState<std::size_t>::loading(2));
    EXPECT_EQ(State::loading().map(length), ErrorlessLoadingState<std::size_t>::loading());
    // One call came from the loaded "abc" and one from the placeholder "ab". The bare loading
    // state has nothing to pass on.
    EXPECT_EQ(calls, 2);
    EXPECT_THROW(State::loaded("a").map([](const std::string&) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace nvk
