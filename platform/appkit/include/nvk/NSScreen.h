#pragma once
// Screens (displays) in global screen coordinates: points, y upward from
// the bottom of the primary screen, which is screens().front() and has its
// origin at (0, 0). The screen list comes from a ScreenSource: the GTK host
// installs one over GdkMonitor, tests install a fixed list. Nothing is
// cached here; every read asks the source. Main thread only.

#include "nvk/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

class NSScreen {
public:
    using DeviceDescriptionValue = std::variant<std::uint32_t, std::int64_t, double, std::string, Size>;
    using DeviceDescription = std::map<std::string, DeviceDescriptionValue>;

    struct Properties {
        Rect frame;
        // The frame less panels and docks; the frame where the desktop
        // publishes no work area.
        Rect visibleFrame;
        double backingScaleFactor = 1;
        // 0 when the display does not say.
        int maximumFramesPerSecond = 0;
        std::string localizedName;
        // "NSScreenNumber" (std::uint32_t), "NSDeviceSize", "NSDeviceResolution".
        DeviceDescription deviceDescription;
    };

    class Source {
    public:
        virtual ~Source() = default;
        virtual std::vector<std::shared_ptr<NSScreen>> screens() = 0;
    };

    static std::shared_ptr<NSScreen> make(Properties properties);

    // The installed source's screens; empty without one.
    static std::vector<std::shared_ptr<NSScreen>> screens();
    // The primary screen (first of the list); null without screens.
    static std::shared_ptr<NSScreen> mainScreen();
    static void setSource(std::shared_ptr<Source> source);
    static std::shared_ptr<Source> source();

    explicit NSScreen(Properties properties) : p_(std::move(properties)) {}

    Rect frame() const { return p_.frame; }
    Rect visibleFrame() const { return p_.visibleFrame; }
    double backingScaleFactor() const { return p_.backingScaleFactor; }
    int maximumFramesPerSecond() const { return p_.maximumFramesPerSecond; }
    const std::string& localizedName() const { return p_.localizedName; }
    const DeviceDescription& deviceDescription() const { return p_.deviceDescription; }

private:
    Properties p_;
};

// A source holding a fixed list (tests, headless hosts).
class FixedScreenSource : public NSScreen::Source {
public:
    explicit FixedScreenSource(std::vector<std::shared_ptr<NSScreen>> screens) : screens_(std::move(screens)) {}
    std::vector<std::shared_ptr<NSScreen>> screens() override { return screens_; }
    void setScreens(std::vector<std::shared_ptr<NSScreen>> screens) { screens_ = std::move(screens); }

private:
    std::vector<std::shared_ptr<NSScreen>> screens_;
};

}  // namespace nvk
