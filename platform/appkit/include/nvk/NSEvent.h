#pragma once
// Input events in the platform's own vocabulary: event types, modifier
// flags with the macOS bit values and virtual key codes. The GTK host turns
// GDK's events into these through the one mapping table of NSEvent.cpp:
//
//   GDK modifier      modifier flag     key
//   Control           command           Control_L / Control_R -> 0x37 / 0x36
//   Alt               option            Alt_L / Alt_R -> 0x3A / 0x3D
//   Super             control           Super_L / Super_R -> 0x3B / 0x3E
//   Shift             shift             Shift_L / Shift_R -> 0x38 / 0x3C
//   Lock              capsLock          Caps_Lock -> 0x39
//
// Control carries the Command bit because Linux applications use Control
// for what macOS puts on Command (copy, paste, quit); the Super key gives
// the macOS Control bit, so Super-click is the secondary click. Arrow and
// navigation keys set numericPad and function as on macOS; function keys
// set function. Events are values; main thread only for the statics.

#include "nvk/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nvk {

class NSWindow;

enum class NSEventType : unsigned {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    mouseEntered = 8,
    mouseExited = 9,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

struct NSEventModifierFlags {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t capsLock = 1u << 16;
    static constexpr std::uint64_t shift = 1u << 17;
    static constexpr std::uint64_t control = 1u << 18;
    static constexpr std::uint64_t option = 1u << 19;
    static constexpr std::uint64_t command = 1u << 20;
    static constexpr std::uint64_t numericPad = 1u << 21;
    static constexpr std::uint64_t help = 1u << 22;
    static constexpr std::uint64_t function = 1u << 23;
    static constexpr std::uint64_t deviceIndependentFlagsMask = 0xffff0000u;

    bool contains(std::uint64_t flags) const { return (rawValue & flags) == flags; }
    std::uint64_t deviceIndependent() const { return rawValue & deviceIndependentFlagsMask; }
    // Exactly these modifiers among the device-independent ones.
    bool isCommandOnly() const { return deviceIndependent() == command; }
    bool isOptionOnly() const { return deviceIndependent() == option; }
    bool isShiftOnly() const { return deviceIndependent() == shift; }
    bool isCommandShiftOnly() const { return deviceIndependent() == (command | shift); }

    friend bool operator==(NSEventModifierFlags, NSEventModifierFlags) = default;
};

// Event type masks: bit n stands for the event type of raw value n.
struct NSEventMask {
    static constexpr std::uint64_t leftMouseDown = 1ull << 1;
    static constexpr std::uint64_t leftMouseUp = 1ull << 2;
    static constexpr std::uint64_t rightMouseDown = 1ull << 3;
    static constexpr std::uint64_t rightMouseUp = 1ull << 4;
    static constexpr std::uint64_t keyDown = 1ull << 10;
    static constexpr std::uint64_t keyUp = 1ull << 11;
    static constexpr std::uint64_t scrollWheel = 1ull << 22;
    static constexpr std::uint64_t otherMouseDown = 1ull << 25;
    static constexpr std::uint64_t otherMouseUp = 1ull << 26;
    static constexpr std::uint64_t any = ~0ull;
    static constexpr std::uint64_t forType(NSEventType type) { return 1ull << static_cast<unsigned>(type); }
};

// Virtual key codes of the keys the system names.
namespace KeyCode {
inline constexpr std::uint16_t a = 0x00, s = 0x01, c = 0x08, v = 0x09, q = 0x0C, w = 0x0D;
inline constexpr std::uint16_t returnKey = 0x24, tab = 0x30, space = 0x31, deleteKey = 0x33, escape = 0x35;
inline constexpr std::uint16_t rightCommand = 0x36, command = 0x37, shift = 0x38, capsLock = 0x39, option = 0x3A,
                               control = 0x3B, rightShift = 0x3C, rightOption = 0x3D, rightControl = 0x3E;
inline constexpr std::uint16_t keypadEnter = 0x4C, home = 0x73, pageUp = 0x74, forwardDelete = 0x75, end = 0x77,
                               pageDown = 0x79, leftArrow = 0x7B, rightArrow = 0x7C, downArrow = 0x7D, upArrow = 0x7E;
inline constexpr std::uint16_t f1 = 0x7A, help = 0x72;
}  // namespace KeyCode

class NSEvent {
public:
    // GDK's modifier bits (GdkModifierType) as the host reads them.
    struct GdkModifier {
        static constexpr unsigned shift = 1u << 0;
        static constexpr unsigned lock = 1u << 1;
        static constexpr unsigned control = 1u << 2;
        static constexpr unsigned alt = 1u << 3;
        static constexpr unsigned super = 1u << 26;
        static constexpr unsigned hyper = 1u << 27;
        static constexpr unsigned meta = 1u << 28;
    };

    NSEvent() = default;
    static NSEvent mouseEvent(NSEventType type, Point locationInWindow, NSEventModifierFlags flags, int clickCount = 1,
                              std::shared_ptr<NSWindow> window = nullptr, double timestamp = 0);
    static NSEvent keyEvent(NSEventType type, std::uint16_t keyCode, std::string characters, NSEventModifierFlags flags,
                            std::shared_ptr<NSWindow> window = nullptr, double timestamp = 0);

    NSEventType type() const { return type_; }
    NSEventModifierFlags modifierFlags() const { return flags_; }
    // In the window's base coordinates: points from the bottom-left corner
    // of its content, y upward.
    Point locationInWindow() const { return location_; }
    int clickCount() const { return clickCount_; }
    // 0 left, 1 right, 2 middle, further buttons onward.
    int buttonNumber() const { return buttonNumber_; }
    void setButtonNumber(int number) { buttonNumber_ = number; }
    std::uint16_t keyCode() const { return keyCode_; }
    const std::string& characters() const { return characters_; }
    double timestamp() const { return timestamp_; }
    std::shared_ptr<NSWindow> window() const { return window_.lock(); }
    // Scroll deltas in points, y positive when the content moves down.
    double scrollingDeltaX() const { return scrollX_; }
    double scrollingDeltaY() const { return scrollY_; }
    void setScrollingDelta(double dx, double dy) { scrollX_ = dx, scrollY_ = dy; }

    // The pointer in global screen coordinates (y upward from the bottom of
    // the primary screen) now: asked of the query the host installed, which
    // finds it wherever it is on the screens; where the query has no answer
    // (no query, or a display that does not tell), the place the host last
    // reported.
    static Point mouseLocation();
    static void setMouseLocation(Point location);
    // Null removes the query.
    static void setMouseLocationQuery(std::function<std::optional<Point>()> query);
    // The modifier flags of the keyboard now: asked of the query the host
    // installed, which tells them wherever the keyboard's focus is; where
    // the query has no answer (no query, or a display that does not tell),
    // the flags the host last reported.
    static NSEventModifierFlags currentModifierFlags();
    static void setCurrentModifierFlags(NSEventModifierFlags flags);
    // Null removes the query.
    static void setCurrentModifierFlagsQuery(std::function<std::optional<NSEventModifierFlags>()> query);

    // Local monitors: application-wide handlers that see each event of the
    // types in their mask before it is dispatched, and return it (possibly
    // changed) to let it go on, or none to consume it. The token is
    // opaque; removing it (or a token already removed) is always allowed.
    using LocalMonitorHandler = std::function<std::optional<NSEvent>(const NSEvent&)>;
    using MonitorToken = std::shared_ptr<void>;
    static MonitorToken addLocalMonitorForEvents(std::uint64_t mask, LocalMonitorHandler handler);
    static void removeMonitor(const MonitorToken& token);
    // What the hosts call before dispatching an event: the monitors run in
    // the order they were added; none when one of them consumed it. A
    // monitor removed by an earlier one in the same pass is not called.
    static std::optional<NSEvent> runLocalMonitors(NSEvent event);
    static std::size_t localMonitorCount();

    // The mapping table: GDK state and key values to the platform's.
    static NSEventModifierFlags modifierFlagsFromGdk(unsigned gdkState);
    // A GDK key value (X keysym) to a virtual key code; none for keys the
    // table does not name.
    static std::optional<std::uint16_t> keyCodeFromGdkKeyval(unsigned keyval);
    // Flags the key itself implies (numericPad, function).
    static std::uint64_t impliedFlagsForKeyCode(std::uint16_t keyCode);
    // GDK button 1, 3, 2, n to button numbers 0, 1, 2, n - 1.
    static int buttonNumberFromGdk(unsigned gdkButton);

private:
    NSEventType type_ = NSEventType::mouseMoved;
    NSEventModifierFlags flags_{};
    Point location_{};
    int clickCount_ = 0;
    int buttonNumber_ = 0;
    std::uint16_t keyCode_ = 0;
    std::string characters_;
    double timestamp_ = 0;
    double scrollX_ = 0;
    double scrollY_ = 0;
    std::weak_ptr<NSWindow> window_;
};

}  // namespace nvk
