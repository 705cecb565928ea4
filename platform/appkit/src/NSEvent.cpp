/*
 * Builds platform-style mouse and key events, translates GDK modifiers, keysyms and buttons into
 * platform values, and runs events past local monitors. Translation works from constant tables and
 * switches and keeps no state. Pointer position and keyboard flags are process-wide values that a
 * host can either push through a setter or supply through a query. Monitors live in one shared
 * list, and runLocalMonitors passes an event through them in order of registration, letting each
 * one change or swallow it. None of this state is locked.
 */
#include "nvk/NSEvent.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace nvk {

namespace {
// Shared between the list, the caller's token and any dispatch in progress. The removed flag tells
// such a dispatch that an entry in its own copy of the list is no longer active.
struct LocalMonitor {
    std::uint64_t mask = 0;
    NSEvent::LocalMonitorHandler handler;
    bool removed = false;
};
// Main thread only, like the hosts that feed them.
std::vector<std::shared_ptr<LocalMonitor>>& localMonitors() {
    // Allocated once and not freed, so the list stays usable while other static objects are being
    // destroyed at exit.
    static auto* monitors = new std::vector<std::shared_ptr<LocalMonitor>>();
    return *monitors;
}

// The last known position, returned whenever no query is installed or the query has no answer.
// keyboardFlags plays the same part for modifiers.
Point mousePosition{};
std::function<std::optional<Point>()> pointerQuery;
NSEventModifierFlags keyboardFlags{};
std::function<std::optional<NSEventModifierFlags>()> modifierQuery;

using Flags = NSEventModifierFlags;
using Gdk = NSEvent::GdkModifier;

// GDK modifier -> platform flag.
constexpr std::array<std::pair<unsigned, std::uint64_t>, 5> kModifierTable{{
    {Gdk::control, Flags::command},
    {Gdk::alt, Flags::option},
    {Gdk::super, Flags::control},
    {Gdk::shift, Flags::shift},
    {Gdk::lock, Flags::capsLock},
}};

// X keysym -> virtual key code.
constexpr std::pair<unsigned, std::uint16_t> kKeyTable[] = {
    {'a', 0x00}, {'s', 0x01}, {'d', 0x02}, {'f', 0x03}, {'h', 0x04}, {'g', 0x05}, {'z', 0x06}, {'x', 0x07},
    {'c', 0x08}, {'v', 0x09}, {'b', 0x0B}, {'q', 0x0C}, {'w', 0x0D}, {'e', 0x0E}, {'r', 0x0F}, {'y', 0x10},
    {'t', 0x11}, {'1', 0x12}, {'2', 0x13}, {'3', 0x14}, {'4', 0x15}, {'6', 0x16}, {'5', 0x17}, {'=', 0x18},
    {'9', 0x19}, {'7', 0x1A}, {'-', 0x1B}, {'8', 0x1C}, {'0', 0x1D}, {']', 0x1E}, {'o', 0x1F}, {'u', 0x20},
    {'[', 0x21}, {'i', 0x22}, {'p', 0x23}, {'l', 0x25}, {'j', 0x26}, {'\'', 0x27}, {'k', 0x28}, {';', 0x29},
    {'\\', 0x2A}, {',', 0x2B}, {'/', 0x2C}, {'n', 0x2D}, {'m', 0x2E}, {'.', 0x2F}, {' ', 0x31}, {'`', 0x32},
    {0xff0d, 0x24},  // Return
    {0xff09, 0x30},  // Tab
    {0xfe20, 0x30},  // ISO_Left_Tab (Shift-Tab) -> Tab
    {0xff08, 0x33},  // BackSpace -> Delete
    {0xff1b, 0x35},  // Escape
    {0xffe4, 0x36},  // Control_R -> right Command
    {0xffe3, 0x37},  // Control_L -> Command
    {0xffe1, 0x38},  // Shift_L
    {0xffe5, 0x39},  // Caps_Lock
    {0xffe9, 0x3A},  // Alt_L -> Option
    {0xffeb, 0x3B},  // Super_L -> Control
    {0xffe2, 0x3C},  // Shift_R
    {0xffea, 0x3D},  // Alt_R -> right Option
    {0xffec, 0x3E},  // Super_R -> right Control
    {0xff8d, 0x4C},  // KP_Enter
    {0xff6a, 0x72},  // Help
    {0xff50, 0x73},  // Home
    {0xff55, 0x74},  // Page_Up
    {0xffff, 0x75},  // Delete -> forward delete
    {0xff57, 0x77},  // End
    {0xff56, 0x79},  // Page_Down
    {0xff51, 0x7B},  // Left
    {0xff53, 0x7C},  // Right
    {0xff54, 0x7D},  // Down
    {0xff52, 0x7E},  // Up
    {0xffbe, 0x7A},  // F1
    {0xffbf, 0x78},  // F2
    {0xffc0, 0x63},  // F3
    {0xffc1, 0x76},  // F4
    {0xffc2, 0x60},  // F5
    {0xffc3, 0x61},  // F6
};

// F7 to F12, whose codes follow no pattern.
constexpr std::array<std::uint16_t, 6> kF7toF12{0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F};
}  // namespace

NSEvent NSEvent::mouseEvent(NSEventType type, Point locationInWindow, NSEventModifierFlags flags, int clickCount,
                            std::shared_ptr<NSWindow> window, double timestamp) {
    NSEvent e;
    e.type_ = type;
    e.location_ = locationInWindow;
    e.flags_ = flags;
    e.clickCount_ = clickCount;
    e.window_ = window;
    e.timestamp_ = timestamp;
    // Right-button types give 1, other-button types 2, and everything else 0, including events
    // that involve no button. The numbers match buttonNumberFromGdk for the first three GDK
    // buttons.
    e.buttonNumber_ = type == NSEventType::rightMouseDown || type == NSEventType::rightMouseUp ||
                              type == NSEventType::rightMouseDragged
                          ? 1
                      : type == NSEventType::otherMouseDown || type == NSEventType::otherMouseUp ||
                              type == NSEventType::otherMouseDragged
                          ? 2
                          : 0;
    return e;
}

NSEvent NSEvent::keyEvent(NSEventType type, std::uint16_t keyCode, std::string characters, NSEventModifierFlags flags,
                          std::shared_ptr<NSWindow> window, double timestamp) {
    NSEvent e;
    e.type_ = type;
    e.keyCode_ = keyCode;
    e.characters_ = std::move(characters);
    // Some keys carry flags of their own, so these are added to whatever the caller passed. A left
    // arrow pressed with shift ends up with shift, numericPad and function.
    e.flags_ = {flags.rawValue | impliedFlagsForKeyCode(keyCode)};
    e.window_ = window;
    e.timestamp_ = timestamp;
    return e;
}

Point NSEvent::mouseLocation() {
    if (pointerQuery) {
        // An answer also overwrites the stored position, so if the query later returns nullopt,
        // the caller gets the latest position seen rather than an old pushed one.
        if (auto now = pointerQuery()) mousePosition = *now;
    }
    return mousePosition;
}
// Lasting only until an installed query next answers, since that answer replaces the stored value.
void NSEvent::setMouseLocation(Point location) { mousePosition = location; }
void NSEvent::setMouseLocationQuery(std::function<std::optional<Point>()> query) { pointerQuery = std::move(query); }
NSEventModifierFlags NSEvent::currentModifierFlags() {
    if (modifierQuery) {
        // Same scheme as mouseLocation: a fresh answer is stored, and no answer leaves the
        // previous flags standing.
        if (auto now = modifierQuery()) keyboardFlags = *now;
    }
    return keyboardFlags;
}
void NSEvent::setCurrentModifierFlags(NSEventModifierFlags flags) { keyboardFlags = flags; }
void NSEvent::setCurrentModifierFlagsQuery(std::function<std::optional<NSEventModifierFlags>()> query) {
    modifierQuery = std::move(query);
}

// The mapping moves modifiers by role, not by name: GDK control becomes command and super becomes
// control. Control with shift therefore yields command and shift. State bits outside the table,
// such as held mouse buttons, are dropped.
NSEventModifierFlags NSEvent::modifierFlagsFromGdk(unsigned gdkState) {
    NSEventModifierFlags flags;
    for (auto [gdk, flag] : kModifierTable) {
        if (gdkState & gdk) flags.rawValue |= flag;
    }
    return flags;
}

std::optional<std::uint16_t> NSEvent::keyCodeFromGdkKeyval(unsigned keyval) {
    // Shifted letters share their key.
    if (keyval >= 'A' && keyval <= 'Z') keyval += 'a' - 'A';
    // Keysyms for printable ASCII equal their character codes, which is why the table can mix
    // characters with hex values. Several keysyms may share one code, as Tab and Shift-Tab do.
    for (auto [sym, code] : kKeyTable) {
        if (sym == keyval) return code;
    }
    // F7 to F12 have consecutive keysyms, so the offset is the index: F9 is 0xffc6, index 2,
    // giving 0x65. The range check keeps the index within the six entries.
    if (keyval >= 0xffc4 && keyval <= 0xffc9) return kF7toF12[keyval - 0xffc4];
    return std::nullopt;
}

// Returns raw bits for keyEvent to combine with the caller's flags. Arrows count as both keypad
// and function keys, keypad Enter as keypad only, and ordinary keys add nothing.
std::uint64_t NSEvent::impliedFlagsForKeyCode(std::uint16_t keyCode) {
    switch (keyCode) {
    case KeyCode::leftArrow:
    case KeyCode::rightArrow:
    case KeyCode::downArrow:
    case KeyCode::upArrow: return Flags::numericPad | Flags::function;
    case KeyCode::home:
    case KeyCode::end:
    case KeyCode::pageUp:
    case KeyCode::pageDown:
    case KeyCode::forwardDelete:
    case KeyCode::help: return Flags::function;
    // The codes that the key tables give for F1 to F12.
    case 0x7A: case 0x78: case 0x63: case 0x76: case 0x60: case 0x61:
    case 0x62: case 0x64: case 0x65: case 0x6D: case 0x67: case 0x6F: return Flags::function;
    case KeyCode::keypadEnter: return Flags::numericPad;
    default: return 0;
    }
}

// GDK numbers left, middle, right as 1, 2, 3, while the platform uses 0 for left, 1 for right and
// 2 for middle, so the last two swap. Higher buttons just shift down by one: 8 becomes 7.
int NSEvent::buttonNumberFromGdk(unsigned gdkButton) {
    switch (gdkButton) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return gdkButton == 0 ? 0 : static_cast<int>(gdkButton) - 1;
    }
}

NSEvent::MonitorToken NSEvent::addLocalMonitorForEvents(std::uint64_t mask, LocalMonitorHandler handler) {
    // The list keeps its own reference, so dropping the token does not unregister the handler;
    // removeMonitor must be called.
    auto monitor = std::make_shared<LocalMonitor>(LocalMonitor{mask, std::move(handler), false});
    localMonitors().push_back(monitor);
    return monitor;
}

void NSEvent::removeMonitor(const MonitorToken& token) {
    // Null tokens, and tokens already removed, are ignored, so removing twice is harmless.
    if (!token) return;
    auto& monitors = localMonitors();
    auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.get() == token.get(); });
    if (it == monitors.end()) return;
    (*it)->removed = true;
    // The flag has to be set before this, because erasing invalidates the iterator and may release
    // the last reference to the monitor.
    monitors.erase(it);
}

std::optional<NSEvent> NSEvent::runLocalMonitors(NSEvent event) {
    // A copy: handlers may add or remove monitors.
    const auto monitors = localMonitors();
    // The copied pointers keep a handler alive even if it removes itself while running. A monitor
    // added during the loop first sees the next event.
    for (const auto& monitor : monitors) {
        // Both tests are made afresh at each step: an earlier handler may have removed this
        // monitor or replaced the event with one of another type, and the mask is matched against
        // the current type.
        if (monitor->removed || !(monitor->mask & NSEventMask::forType(event.type()))) continue;
        auto passed = monitor->handler(event);
        // An empty result swallows the event, so later monitors don't see it and the caller gets
        // nullopt.
        if (!passed) return std::nullopt;
        event = std::move(*passed);
    }
    return event;
}

std::size_t NSEvent::localMonitorCount() { return localMonitors().size(); }

}  // namespace nvk
