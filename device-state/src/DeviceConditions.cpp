/*
 * Keeps the process-wide provider in one slot and implements the hand-set one. Its observers sit
 * in a map under rising ids; releasing the handle from observe() erases the entry, and a setter
 * that really changes a value calls them.
 */
#include "nvk/DeviceConditions.h"

#include <cstring>
#include <vector>

namespace nvk {

namespace {

class NominalDeviceConditions final : public DeviceConditions {
public:
    ThermalState thermalState() const override { return ThermalState::nominal; }
    bool isLowPowerModeEnabled() const override { return false; }
    Observation observe(Observer) override { return std::make_shared<int>(0); }
};

std::shared_ptr<DeviceConditions>& sharedSlot() {
    static std::shared_ptr<DeviceConditions> slot = std::make_shared<NominalDeviceConditions>();
    return slot;
}

}  // namespace

std::shared_ptr<DeviceConditions> DeviceConditions::shared() { return sharedSlot(); }

void DeviceConditions::setShared(std::shared_ptr<DeviceConditions> provider) {
    // Null brings back the nominal provider, so shared() does not return null.
    sharedSlot() = provider ? std::move(provider) : std::make_shared<NominalDeviceConditions>();
}

DeviceConditions::Observation ManualDeviceConditions::observe(Observer observer) {
    const std::uint64_t id = nextId_++;
    (*observers_)[id] = std::move(observer);
    // Held weakly because a handle may outlive the provider; releasing it then erases nothing.
    std::weak_ptr<std::map<std::uint64_t, Observer>> weak = observers_;
    return std::shared_ptr<void>(new char(0), [weak, id](void* token) {
        delete static_cast<char*>(token);
        if (auto observers = weak.lock()) observers->erase(id);
    });
}

void ManualDeviceConditions::setThermalState(ThermalState state) {
    if (state == thermal_) return;
    thermal_ = state;
    notify();
}

void ManualDeviceConditions::setLowPowerModeEnabled(bool enabled) {
    if (enabled == lowPower_) return;
    lowPower_ = enabled;
    notify();
}

void ManualDeviceConditions::notify() {
    // A copy: an observer may end its own or another observation.
    std::vector<Observer> observers;
    // An observer ended during this round is still called once in it, since the copy keeps it.
    for (auto& [id, o] : *observers_) observers.push_back(o);
    for (auto& o : observers) o();
}

// The match is exact and case-sensitive, and null counts as not saving power.
bool isPowerSaverProfile(const char* profile) { return profile && std::strcmp(profile, "power-saver") == 0; }

}  // namespace nvk
