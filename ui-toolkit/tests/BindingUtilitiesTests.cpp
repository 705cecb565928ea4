// Derived bindings over a plain stored value.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "nvk/BindingUtilities.h"

using namespace nvk;

namespace binding_utilities_tests {

// A stored value and a binding to it that counts writes.
template <class T>
struct Store {
    T value;
    // Tells a write of an equal value from no write at all, which the value alone cannot show.
    int writes = 0;
    // Both closures hold the store's address, so the store must outlive the binding and stay where
    // it is.
    ui::Binding<T> binding() {
        return ui::Binding<T>([this] { return value; }, [this](T v) {
            value = std::move(v);
            ++writes;
        });
    }
};

TEST(BindingUtilitiesTests, BooleanDerivedBindingsFollowTheirTable) {
    struct Case {
        const char* name;
        // Optional so that one row type serves all three tables. The equalTo rows must have a
        // value, as the loop dereferences base and expected.
        std::optional<int> base;
        bool write;
        std::optional<int> expected;
        int expectedWrites;
    };
    // isEqualTo(5) on an int, isOptionalEqualTo(5) and isNotNil on an optional int.
    const std::vector<Case> equalTo{
        {"true stores v", 3, true, 5, 1},
        {"false leaves another value", 3, false, 3, 0},
        {"false re-stores an equal value", 5, false, 5, 1},
    };
    for (const auto& c : equalTo) {
        Store<int> s{*c.base};
        isEqualTo(s.binding(), 5).set(c.write);
        EXPECT_EQ(s.value, *c.expected) << c.name;
        // For the row 5, false the value stays 5 either way; only the count of 1 shows that it was
        // stored again.
        EXPECT_EQ(s.writes, c.expectedWrites) << c.name;
    }
    const std::vector<Case> optionalEqualTo{
        {"true replaces another value", 3, true, 5, 1},
        {"false leaves another value", 3, false, 3, 0},
        {"false clears v", 5, false, std::nullopt, 1},
        {"false on none does nothing", std::nullopt, false, std::nullopt, 0},
    };
    for (const auto& c : optionalEqualTo) {
        Store<std::optional<int>> s{c.base};
        auto b = isOptionalEqualTo(s.binding(), 5);
        // Here false can take the value away: with 5 stored it writes none, where isEqualTo had to
        // keep an int.
        b.set(c.write);
        EXPECT_EQ(s.value, c.expected) << c.name;
        EXPECT_EQ(s.writes, c.expectedWrites) << c.name;
    }
    const std::vector<Case> notNil{
        {"false clears", 3, false, std::nullopt, 1},
        {"true on none is ignored", std::nullopt, true, std::nullopt, 0},
        {"true on a value is ignored", 3, true, 3, 0},
    };
    for (const auto& c : notNil) {
        Store<std::optional<int>> s{c.base};
        auto b = isNotNil(s.binding());
        // True cannot invent a value, so it writes nothing, with or without one stored.
        b.set(c.write);
        EXPECT_EQ(s.value, c.expected) << c.name;
        EXPECT_EQ(s.writes, c.expectedWrites) << c.name;
        // Reading after the write shows that the binding looks at the base again and does not echo
        // what was set.
        EXPECT_EQ(b.get(), c.expected.has_value()) << c.name;
    }
    Store<bool> flag{true};
    for (auto b : {negated(flag.binding()), negatedThroughTransform(flag.binding())}) {
        // Reset on each turn, because the write below leaves the flag false for the second
        // binding.
        flag.value = true;
        EXPECT_FALSE(b.get());
        b.set(true);
        EXPECT_FALSE(flag.value);
    }
}

TEST(BindingUtilitiesTests, DictionaryEntriesWithAndWithoutRemovingTheDefault) {
    Store<std::map<std::string, int>> s{{{"a", 1}}};
    auto kept = valueForKey(s.binding(), std::string("b"), 0);
    EXPECT_EQ(kept.get(), 0);
    // Writing the default still creates the entry; valueForKeyRemovingDefault below erases it
    // instead.
    kept.set(0);
    EXPECT_EQ(s.value.count("b"), 1u);  // the default is stored

    auto removing = valueForKeyRemovingDefault(s.binding(), std::string("a"), 0);
    EXPECT_EQ(removing.get(), 1);
    removing.set(7);
    EXPECT_EQ(s.value.at("a"), 7);
    // Writing the default removes the key, so 7 disappears and a later read falls back to 0.
    removing.set(0);
    EXPECT_EQ(s.value.count("a"), 0u);
    removing.set(0);  // already missing: stays missing
    EXPECT_EQ(s.value.count("a"), 0u);
    EXPECT_EQ(removing.get(), 0);
}

TEST(BindingUtilitiesTests, OptionalProjectionsMapsReferencesAndWrites) {
    // projectOptional: a none write clears the base only when its value maps to a present result.
    auto evenHalf = [](int v) { return v % 2 == 0 ? std::optional<int>(v / 2) : std::nullopt; };
    Store<std::optional<int>> even{4};
    auto half = projectOptional(even.binding(), evenHalf);
    EXPECT_EQ(half.get(), 2);
    // The projection has no way back from a half to a number, so a present value is ignored and
    // the base stays 4.
    half.set(9);
    EXPECT_EQ(even.value, 4);
    // 4 maps to 2, a present result, so writing none clears it. The 3 below maps to none already,
    // and the same write leaves it alone.
    half.set(std::nullopt);
    EXPECT_EQ(even.value, std::nullopt);
    Store<std::optional<int>> odd{3};
    projectOptional(odd.binding(), evenHalf).set(std::nullopt);
    EXPECT_EQ(odd.value, 3);

    Store<int> number{2};
    auto asText = mapOptional<std::string>(number.binding(), [](int v) { return std::to_string(v); },
                                           [](std::optional<std::string> t) { return t ? std::stoi(*t) : -1; });
    EXPECT_EQ(asText.get(), "2");
    // None goes through the backward function like other values, and that function turns it into
    // -1.
    asText.set(std::nullopt);
    EXPECT_EQ(number.value, -1);

    // onSet: after the write, with the old value, also for an equal value.
    std::vector<std::pair<int, int>> calls;
    Store<int> watched{1};
    auto observed = onSet(watched.binding(), [&](int o, int n) {
        // Checked inside the callback, where the store must already hold the new value.
        EXPECT_EQ(watched.value, n);
        calls.emplace_back(o, n);
    });
    observed.set(2);
    // The second equal write is reported too, as the pair 2, 2.
    observed.set(2);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));

    Store<Reference<int>> ref{Reference<int>(1)};
    auto value = referencedValue(ref.binding());
    value.set(5);
    // The identity after the first write of 5 is kept to compare with the one after an equal
    // write.
    auto first = ref.value.id();
    value.set(5);
    EXPECT_EQ(value.get(), 5);
    EXPECT_NE(ref.value.id(), first);  // every write is a new identity

    Store<std::optional<Reference<int>>> maybe{std::nullopt};
    auto maybeValue = optionalReferencedValue(maybe.binding());
    EXPECT_EQ(maybeValue.get(), std::nullopt);
    // With no reference stored, writing a value creates one; writing none afterwards removes it.
    maybeValue.set(3);
    EXPECT_EQ(maybe.value->value(), 3);
    maybeValue.set(std::nullopt);
    EXPECT_FALSE(maybe.value);

    Store<int> plain{4};
    // An equal value must not reach the setter at all, so the count stays 0 until 6 is written.
    setIfChanged(plain.binding(), 4);
    EXPECT_EQ(plain.writes, 0);
    setIfChanged(plain.binding(), 6);
    EXPECT_EQ(plain.writes, 1);
}

}  // namespace binding_utilities_tests
