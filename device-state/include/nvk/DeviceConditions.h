#pragma once
// How constrained the device is: its thermal state and whether the user asked
// to save power. Views that can choose how much they cost (decorative
// animation) read it and follow its changes.
//
// The process-wide provider starts nominal and off; a program's start
// (startDesktop(), DesktopStart.h) swaps in one that follows the
// power-profiles daemon over D-Bus (makePowerProfilesDeviceConditions).
// Tests install a `ManualDeviceConditions` and flip it. Main thread only: change
// observers run on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace nvk {

enum class ThermalState { nominal, fair, serious, critical };

class DeviceConditions {
public:
    using Observer = std::function<void()>;
    // Ends the observation when released.
    using Observation = std::shared_ptr<void>;

    virtual ~DeviceConditions() = default;
    virtual ThermalState thermalState() const = 0;
    virtual bool isLowPowerModeEnabled() const = 0;
    // `observer` runs after either value changed.
    virtual Observation observe(Observer observer) = 0;

    // The process-wide provider (a nominal, never-changing one until set).
    static std::shared_ptr<DeviceConditions> shared();
    static void setShared(std::shared_ptr<DeviceConditions> provider);
};

// Values set by hand; observers run synchronously on each change.
class ManualDeviceConditions final : public DeviceConditions,
                                     public std::enable_shared_from_this<ManualDeviceConditions> {
public:
    ThermalState thermalState() const override { return thermal_; }
    bool isLowPowerModeEnabled() const override { return lowPower_; }
    Observation observe(Observer observer) override;

    void setThermalState(ThermalState state);
    void setLowPowerModeEnabled(bool enabled);
    std::size_t observerCount() const { return observers_->size(); }

private:
    void notify();
    ThermalState thermal_ = ThermalState::nominal;
    bool lowPower_ = false;
    std::shared_ptr<std::map<std::uint64_t, Observer>> observers_ = std::make_shared<std::map<std::uint64_t, Observer>>();
    std::uint64_t nextId_ = 0;
};

// Low-power mode from the power-profiles daemon's active profile
// ("power-saver"), read from the system bus and followed through its
// property changes; nominal thermal state (the desktop reports none).
// Without the daemon or a system bus it stays off. Needs the GLib main
// context to run for change notifications.
std::shared_ptr<DeviceConditions> makePowerProfilesDeviceConditions();

// Whether a power-profiles "ActiveProfile" value means low power.
bool isPowerSaverProfile(const char* profile);

}  // namespace nvk
