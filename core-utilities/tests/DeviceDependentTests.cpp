/*
 * Checks a pair of values, one for phones and one for pads or Macs, of which value() returns the
 * second in this build. Equality and hashing take in both values, and the producer form works out
 * the second on construction.
 */
#include "nvk/DeviceDependent.h"

#include <gtest/gtest.h>

#include <unordered_set>

using nvk::DeviceDependent;

namespace device_dependent_tests {
struct Insets {
    double top, leading, bottom, trailing;
    friend bool operator==(const Insets&, const Insets&) = default;
};

TEST(DeviceDependentTests, DesktopBuildReadsPadOrMac) {
    EXPECT_EQ(DeviceDependent<int>(1, 2).value(), 2);
    const DeviceDependent<int> same(5);
    EXPECT_EQ(same.phone, 5);
    EXPECT_EQ(same.padOrMac, 5);
}

TEST(DeviceDependentTests, EqualityAndHashingUseBothValues) {
    EXPECT_EQ(DeviceDependent<int>(1, 2), DeviceDependent<int>(1, 2));
    EXPECT_NE(DeviceDependent<int>(1, 2), DeviceDependent<int>(1, 3));
    EXPECT_NE(DeviceDependent<int>(1, 2), DeviceDependent<int>(0, 2));
    // The repeated {1, 2} collapses, while {2, 1} stays separate because the two positions are not
    // interchangeable.
    std::unordered_set<DeviceDependent<int>> set{{1, 2}, {1, 2}, {2, 1}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DeviceDependentTests, ProducerFormCallsTheSecondProducerOnce) {
    int firstCalls = 0;
    int secondCalls = 0;
    const Insets phone{0, 32, 5, 32};
    // The second producer receives the first one itself, not its result, so the first runs only if
    // the second calls it.
    DeviceDependent<Insets> insets(
        phone, [&] { ++firstCalls; return phone; },
        [&](auto&) { ++secondCalls; return Insets{0, 32, 5, 32}; });
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(insets.value(), phone);

    // Here the second producer does call the first: 10 + 1 = 11.
    DeviceDependent<int> derived(1, [] { return 10; }, [](auto& first) { return first() + 1; });
    EXPECT_EQ(derived.value(), 11);
}

}  // namespace device_dependent_tests
