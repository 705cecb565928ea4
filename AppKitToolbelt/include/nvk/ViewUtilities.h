#pragma once
// View members shared code expects of AppKit views: pinning edges, pixel
// rounding, edge insets, the responder-chain controller search, scale and
// frame-rate read-outs with their fall-backs, interface styles, block
// animations with curve options, rectangle insets that know flipping, and
// the base view controller with platform-agnostic hooks. Main thread only.

#include "nvk/NSAnimationContext.h"
#include "nvk/NSEdgeInsets.h"
#include "nvk/NSView.h"
#include "nvk/NSViewController.h"
#include "nvk/NSWindow.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nvk {

struct NSDirectionalEdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static NSDirectionalEdgeInsets zero() { return {}; }
    friend bool operator==(const NSDirectionalEdgeInsets&, const NSDirectionalEdgeInsets&) = default;
};

// Right-to-left (raw value 1) swaps leading and trailing; any other value
// reads as left-to-right.
NSEdgeInsets edgeInsets(const NSDirectionalEdgeInsets& insets, int layoutDirection);

// Pins the receiver's leading, trailing, top and bottom to target's, with
// the insets moving the edges inwards; returns them in that order, active.
std::vector<std::shared_ptr<NSLayoutConstraint>> pinEdges(const std::shared_ptr<NSView>& view,
                                                          const std::shared_ptr<NSView>& target,
                                                          const NSDirectionalEdgeInsets& insets);
// None (and nothing changed) without a superview.
std::optional<std::vector<std::shared_ptr<NSLayoutConstraint>>> pinToSuperviewEdges(const std::shared_ptr<NSView>& view,
                                                                                    const NSDirectionalEdgeInsets& insets);

enum class FloatingPointRoundingRule { toNearestOrAwayFromZero, toNearestOrEven, up, down, towardZero, awayFromZero };
double roundedValue(double value, FloatingPointRoundingRule rule);
// Rounds to the device pixels of the view's window's screen (scale 1 when
// the view has no window or the window no screen).
double roundToPixels(const NSView& view, double length, FloatingPointRoundingRule rule);

// The first view controller after the receiver along the responder chain.
// A responder that is its own next responder stops the process.
std::shared_ptr<NSViewController> enclosingViewController(const NSResponder& responder);
// The first responder of type T after the receiver along the chain.
template <class T>
std::shared_ptr<T> nextResponderOfType(const NSResponder& responder) {
    for (auto r = responder.nextResponder(); r; r = r->nextResponder()) {
        if (auto match = std::dynamic_pointer_cast<T>(r)) return match;
    }
    return nullptr;
}

// Scale 2 and 120 frames a second for a view without a window (or screen),
// 60 for the main screen's rate and a zero size without a main screen. A
// screen that does not say its rate gives the same rates as no screen.
double contentScaleFactor(const NSView& view);
int maximumFramesPerSecond(const NSView& view);
int mainMaximumFramesPerSecond();
Size mainScreenSize();
// The view's own appearance, else the current drawing appearance.
NSAppearance appearanceOrCurrent(const NSView& view);

enum class UserInterfaceStyle { light, dark };
UserInterfaceStyle userInterfaceStyle(const NSAppearance& appearance);
std::string appearanceName(UserInterfaceStyle style);

struct AnimationOptions {
    unsigned rawValue = 0;
    static constexpr unsigned curveEaseInOut = 1, curveEaseIn = 2, curveEaseOut = 4, curveLinear = 8;
    AnimationOptions() = default;
    AnimationOptions(std::initializer_list<unsigned> members) {
        for (unsigned m : members) rawValue |= m;
    }
    static AnimationOptions raw(unsigned value) {
        AnimationOptions o;
        o.rawValue = value;
        return o;
    }
    bool contains(unsigned member) const { return (rawValue & member) == member; }
    bool isEmpty() const { return rawValue == 0; }

    // The set operations of an option set, on the raw bits.
    AnimationOptions unionWith(AnimationOptions other) const { return raw(rawValue | other.rawValue); }
    AnimationOptions intersection(AnimationOptions other) const { return raw(rawValue & other.rawValue); }
    AnimationOptions symmetricDifference(AnimationOptions other) const { return raw(rawValue ^ other.rawValue); }
    AnimationOptions subtracting(AnimationOptions other) const { return raw(rawValue & ~other.rawValue); }
    bool isSubset(AnimationOptions of) const { return (rawValue & ~of.rawValue) == 0; }
    bool isSuperset(AnimationOptions of) const { return of.isSubset(*this); }
    bool isDisjoint(AnimationOptions with) const { return (rawValue & with.rawValue) == 0; }
    void formUnion(AnimationOptions other) { rawValue |= other.rawValue; }
    void formIntersection(AnimationOptions other) { rawValue &= other.rawValue; }
    void formSymmetricDifference(AnimationOptions other) { rawValue ^= other.rawValue; }
    void subtract(AnimationOptions other) { rawValue &= ~other.rawValue; }

    // Whether member was not wholly present before, and the member as it is
    // in the set now: member when inserted, else the part already there.
    struct InsertResult;
    InsertResult insert(AnimationOptions member);
    // The bits of member that were present and are now gone; none when none was.
    std::optional<AnimationOptions> remove(AnimationOptions member) {
        const AnimationOptions present = intersection(member);
        if (present.isEmpty()) return std::nullopt;
        subtract(member);
        return present;
    }
    // Adds member; returns the bits of it that were already present, none when none was.
    std::optional<AnimationOptions> update(AnimationOptions member) {
        const AnimationOptions present = intersection(member);
        formUnion(member);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }
    friend bool operator==(AnimationOptions, AnimationOptions) = default;
};

struct AnimationOptions::InsertResult {
    bool inserted;
    AnimationOptions memberAfterInsert;
};

inline AnimationOptions::InsertResult AnimationOptions::insert(AnimationOptions member) {
    const AnimationOptions present = intersection(member);
    if (present == member) return {false, present};
    formUnion(member);
    return {true, member};
}

// Zero, negative or NaN durations apply the changes and complete (true)
// before returning; otherwise the changes run in an animation group with
// the first curve the options name, and completion follows on the main
// executor.
void animate(double duration, AnimationOptions options, const std::function<void()>& changes,
             std::function<void(bool)> completion = nullptr);
// The callback runs inside a group of duration 0.
void performWithoutAnimation(NSView& view, const std::function<void(NSView&)>& changes);

// Insets a rectangle: y moves by top when flipped, by bottom otherwise; no
// clamping.
Rect insetRect(Rect rect, const NSEdgeInsets& insets, bool isFlipped);
NSColor multiplyingAlpha(const NSColor& color, double factor);

inline constexpr NSLayoutPriority NSLayoutPriorityAlmostRequired = 999;

enum class PresentationMode { modal, independentWindow };
// NSViewController.present(_:mode:): shows controller in a window of its
// own, put on screen through the application's window-showing hook and
// owned by the application until it closes (the caller need not keep it).
// The application is that of the receiver's window (the shared one when
// the receiver's view is in none).
// - modal: the receiver presents it (presentViewControllerAsModalWindow),
//   at the modal-panel level, modal for the receiver's window (else the
//   key or front window): the application's other windows take no input
//   while it shows.
// - independentWindow: the receiver is not involved; a new window with the
//   controller's view is ordered front regardless of activation, then made
//   key.
// Returns the window; none when the receiver refuses (it presents neither
// itself nor nothing).
std::shared_ptr<NSWindow> present(const std::shared_ptr<NSViewController>& receiver,
                                  const std::shared_ptr<NSViewController>& controller, PresentationMode mode);

// View-controller hooks in platform-agnostic terms, fed from the AppKit
// events: appearance with animated true, layout as "subviews" layout. A
// subclass overriding an appearance hook brings the AppKit overload into
// scope with a using-declaration.
class PlatformAgnosticBaseViewController : public NSViewController {
public:
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewWillLayoutSubviews();
    virtual void viewDidLayoutSubviews();

    void viewWillAppear() final { viewWillAppear(true); }
    void viewDidAppear() final { viewDidAppear(true); }
    void viewWillDisappear() final { viewWillDisappear(true); }
    void viewWillLayout() final { viewWillLayoutSubviews(); }
    void viewDidLayout() final { viewDidLayoutSubviews(); }
};

}  // namespace nvk
