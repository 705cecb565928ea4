// The device-conditions provider: defaults, hand-set changes and their
// observers, and the power-profiles reading.

#include <gtest/gtest.h>

#include "nvk/DeviceConditions.h"

namespace nvk::device_conditions_tests {

// The provider is process-wide state: the first two expectations hold only if no earlier test left
// another one installed. Ending with setShared(nullptr) puts the nominal provider back for the
// tests that follow.
TEST(DeviceConditions, SharedStartsNominalAndOffAndCanBeSwapped) {
    auto original = DeviceConditions::shared();
    EXPECT_EQ(original->thermalState(), ThermalState::nominal);
    EXPECT_FALSE(original->isLowPowerModeEnabled());
    auto manual = std::make_shared<ManualDeviceConditions>();
    manual->setLowPowerModeEnabled(true);
    DeviceConditions::setShared(manual);
    EXPECT_TRUE(DeviceConditions::shared()->isLowPowerModeEnabled());
    DeviceConditions::setShared(nullptr);
    EXPECT_FALSE(DeviceConditions::shared()->isLowPowerModeEnabled()) << "nothing set: the nominal provider";
}

TEST(DeviceConditions, ObserversSeeEachRealChangeUntilReleased) {
    auto manual = std::make_shared<ManualDeviceConditions>();
    int calls = 0;
    // The count below is 2: nominal to serious adds one, serious again adds none, and turning on
    // low power adds one.
    auto observation = manual->observe([&] { ++calls; });
    manual->setThermalState(ThermalState::serious);
    manual->setThermalState(ThermalState::serious);
    manual->setLowPowerModeEnabled(true);
    EXPECT_EQ(calls, 2) << "an unchanged value notifies nobody";
    EXPECT_EQ(manual->thermalState(), ThermalState::serious);

    // An observer that ends its own observation while being notified.
    DeviceConditions::Observation self;
    int selfCalls = 0;
    // The callback captures self by reference because the handle exists only once observe has
    // returned. It is assigned before the next change, so the callback resets a live handle.
    self = manual->observe([&] {
        ++selfCalls;
        self.reset();
    });
    observation.reset();
    // Only the second observer is left. Fair calls it once and it ends itself, so nominal finds
    // nobody and both counts stay put.
    manual->setThermalState(ThermalState::fair);
    manual->setThermalState(ThermalState::nominal);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(manual->observerCount(), 0u);
}

TEST(DeviceConditions, OnlyThePowerSaverProfileMeansLowPower) {
    struct Case {
        const char* profile;
        bool lowPower;
    };
    // The match is exact and case-sensitive, and both an empty and a null profile count as not low
    // power.
    const Case cases[] = {{"power-saver", true}, {"balanced", false}, {"performance", false},
                          {"Power-Saver", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(isPowerSaverProfile(c.profile), c.lowPower) << (c.profile ? c.profile : "null");
}

}  // namespace nvk::device_conditions_tests
