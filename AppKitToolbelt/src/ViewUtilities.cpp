/*
 * Gathers small helpers around views, screens, appearances, animations and windows. Several of
 * them look up a view's window or screen and use a fixed value when there is none, so they can be
 * called on views not yet in a window. present is the longest path: it picks the application and,
 * for modal use, the window to stand over, before it creates and shows the new window. The base
 * view controller at the end maps differently named life cycle methods onto AppKit's.
 */
#include "nvk/ViewUtilities.h"

#include "nvk/NSApplication.h"

#include <cstdlib>

namespace nvk {

NSEdgeInsets edgeInsets(const NSDirectionalEdgeInsets& d, int layoutDirection) {
    // Direction 1 is AppKit's right-to-left. Leading 10 and trailing 4 then become left 4 and
    // right 10; any other value is treated as left-to-right.
    if (layoutDirection == 1) return {d.top, d.trailing, d.bottom, d.leading};
    return {d.top, d.leading, d.bottom, d.trailing};
}

std::vector<std::shared_ptr<NSLayoutConstraint>> pinEdges(const std::shared_ptr<NSView>& view,
                                                          const std::shared_ptr<NSView>& target,
                                                          const NSDirectionalEdgeInsets& insets) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Trailing and bottom are negated so that positive insets shrink the view on all four sides: a
    // trailing inset of 8 ends it 8 points before the target's edge.
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints{
        NSLayoutConstraint::make(view, NSLayoutAttribute::leading, target, NSLayoutAttribute::leading, insets.leading),
        NSLayoutConstraint::make(view, NSLayoutAttribute::trailing, target, NSLayoutAttribute::trailing, -insets.trailing),
        NSLayoutConstraint::make(view, NSLayoutAttribute::top, target, NSLayoutAttribute::top, insets.top),
        NSLayoutConstraint::make(view, NSLayoutAttribute::bottom, target, NSLayoutAttribute::bottom, -insets.bottom),
    };
    NSLayoutConstraint::activateConstraints(constraints);
    // Handed back so that the caller can later change or deactivate them.
    return constraints;
}

std::optional<std::vector<std::shared_ptr<NSLayoutConstraint>>> pinToSuperviewEdges(const std::shared_ptr<NSView>& view,
                                                                                    const NSDirectionalEdgeInsets& insets) {
    auto superview = view->superview();
    // An empty result, unlike a list, tells the caller that the view had no superview and nothing
    // was changed.
    if (!superview) return std::nullopt;
    return pinEdges(view, superview, insets);
}

double roundedValue(double value, FloatingPointRoundingRule rule) {
    switch (rule) {
    case FloatingPointRoundingRule::toNearestOrAwayFromZero: return std::round(value);
    // Follows the current floating-point rounding mode, which is to nearest even by default: 2.5
    // gives 2 here and 3 in the case above.
    case FloatingPointRoundingRule::toNearestOrEven: return std::nearbyint(value);
    case FloatingPointRoundingRule::up: return std::ceil(value);
    case FloatingPointRoundingRule::down: return std::floor(value);
    case FloatingPointRoundingRule::towardZero: return std::trunc(value);
    // 2.1 becomes 3 and -2.1 becomes -3.
    case FloatingPointRoundingRule::awayFromZero: return value < 0 ? std::floor(value) : std::ceil(value);
    }
    return value;
}

double roundToPixels(const NSView& view, double length, FloatingPointRoundingRule rule) {
    double scale = 1;
    if (auto window = view.window()) {
        if (auto screen = window->screen()) scale = screen->backingScaleFactor();
    }
    // Rounds in pixels and returns points: 10.3 rounded up at scale 2 goes through 20.6 and 21 to
    // 10.5. Without a window or screen the scale is 1.
    return roundedValue(length * scale, rule) / scale;
}

std::shared_ptr<NSViewController> enclosingViewController(const NSResponder& responder) {
    const NSResponder* current = &responder;
    // Starts at the next responder, so a controller passed in does not find itself; the nearest
    // one up the chain wins.
    for (auto next = responder.nextResponder(); next; next = next->nextResponder()) {
        if (next.get() == current) std::abort();  // a chain that loops on itself
        if (auto controller = std::dynamic_pointer_cast<NSViewController>(next)) return controller;
        current = next.get();
    }
    return nullptr;
}

double contentScaleFactor(const NSView& view) {
    auto window = view.window();
    return window ? window->backingScaleFactor() : 2;
}

// A display that does not say its rate (0) counts as having none, so that
// no caller divides by it.
int maximumFramesPerSecond(const NSView& view) {
    auto window = view.window();
    auto screen = window ? window->screen() : nullptr;
    return screen && screen->maximumFramesPerSecond() > 0 ? screen->maximumFramesPerSecond() : 120;
}

int mainMaximumFramesPerSecond() {
    auto screen = NSScreen::mainScreen();
    // The fallback is 60 here, against 120 for a view without a usable rate.
    return screen && screen->maximumFramesPerSecond() > 0 ? screen->maximumFramesPerSecond() : 60;
}

Size mainScreenSize() {
    auto screen = NSScreen::mainScreen();
    return screen ? screen->frame().size : Size{};
}

NSAppearance appearanceOrCurrent(const NSView& view) {
    // Only an appearance set on the view itself is used; otherwise the one in force for drawing
    // decides.
    return view.appearance() ? *view.appearance() : NSAppearance::currentDrawingAppearance();
}

UserInterfaceStyle userInterfaceStyle(const NSAppearance& appearance) {
    // Best match brings variants, such as the high contrast ones, down to one of the two base
    // names. Whatever does not match dark counts as light.
    auto match = appearance.bestMatchFromAppearancesWithNames({NSAppearance::darkAqua().name, NSAppearance::aqua().name});
    return match == NSAppearance::darkAqua().name ? UserInterfaceStyle::dark : UserInterfaceStyle::light;
}

std::string appearanceName(UserInterfaceStyle style) {
    return style == UserInterfaceStyle::dark ? NSAppearance::darkAqua().name : NSAppearance::aqua().name;
}

void animate(double duration, AnimationOptions options, const std::function<void()>& changes,
             std::function<void(bool)> completion) {
    // Written as a negation so that NaN takes this path along with zero and negative durations.
    // Changes and completion both run before the call returns.
    if (!(duration > 0)) {
        changes();
        if (completion) completion(true);
        return;
    }
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            // Duration and curve must be set before the changes run, since those pick up the
            // context's values at that moment.
            context.setDuration(duration);
            // If several curve options are set, the first match in this order wins; with none, the
            // context keeps its timing function.
            if (options.contains(AnimationOptions::curveEaseInOut)) {
                context.setTimingFunction(NSAnimationTimingFunction::easeInEaseOut);
            } else if (options.contains(AnimationOptions::curveEaseIn)) {
                context.setTimingFunction(NSAnimationTimingFunction::easeIn);
            } else if (options.contains(AnimationOptions::curveEaseOut)) {
                context.setTimingFunction(NSAnimationTimingFunction::easeOut);
            } else if (options.contains(AnimationOptions::curveLinear)) {
                context.setTimingFunction(NSAnimationTimingFunction::linear);
            }
            changes();
        },
        completion ? std::function<void()>([completion] { completion(true); }) : nullptr);
}

void performWithoutAnimation(NSView& view, const std::function<void(NSView&)>& changes) {
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
        // The changes run inside a group of zero duration, which shields them from the duration of
        // a surrounding animation.
        context.setDuration(0);
        changes(view);
    });
}

Rect insetRect(Rect r, const NSEdgeInsets& i, bool isFlipped) {
    // The origin is the top left corner only in flipped coordinates. With top 10 and bottom 4, it
    // moves by 10 when flipped and by 4 when not; the height loses 14 either way.
    return {r.minX() + i.left, r.minY() + (isFlipped ? i.top : i.bottom), r.width() - (i.left + i.right),
            r.height() - (i.top + i.bottom)};
}

NSColor multiplyingAlpha(const NSColor& color, double factor) {
    // Scales the alpha that is already there: 0.5 times a factor of 0.5 gives 0.25.
    return color.withAlphaComponent(color.alphaComponent() * factor);
}

std::shared_ptr<NSWindow> present(const std::shared_ptr<NSViewController>& receiver,
                                  const std::shared_ptr<NSViewController>& controller, PresentationMode mode) {
    if (!receiver || !controller || receiver == controller) return nullptr;
    // Checked first so that presenting does not load the receiver's view as a side effect.
    auto receiverWindow = receiver->isViewLoaded() ? receiver->view()->window() : nullptr;
    auto app = receiverWindow && receiverWindow->application() ? receiverWindow->application() : NSApplication::shared();
    if (mode == PresentationMode::modal) {
        // Chosen before the new window takes the key.
        auto modalFor = receiverWindow;
        // The receiver's own window comes first, then the key window, then the first in the
        // ordered list. It can still be null when the application has no windows.
        if (!modalFor) modalFor = app->keyWindow();
        if (!modalFor) {
            auto ordered = app->orderedWindows();
            if (!ordered.empty()) modalFor = ordered.front();
        }
        receiver->presentViewControllerAsModalWindow(controller);
        // The window exists only once the presentation above has put the controller's view into
        // it.
        auto window = controller->view()->window();
        if (!window) return nullptr;
        // The level is raised before the window is shown over the chosen one.
        window->setLevel({NSWindowLevel::modalPanel});
        window->application()->showWindow(window, modalFor);
        return window;
    }
    auto window = NSWindow::windowWithContentViewController(controller, app);
    app->showWindow(window);
    // Brings the window to the front even if the application is not active; the next call also
    // makes it key.
    window->orderFrontRegardless();
    window->makeKeyAndOrderFront();
    return window;
}

// AppKit's methods take no flag, so it is dropped. The qualified calls go straight to the base
// class and cannot land in an override again.
void PlatformAgnosticBaseViewController::viewWillAppear(bool) { NSViewController::viewWillAppear(); }
void PlatformAgnosticBaseViewController::viewDidAppear(bool) { NSViewController::viewDidAppear(); }
void PlatformAgnosticBaseViewController::viewWillDisappear(bool) { NSViewController::viewWillDisappear(); }
void PlatformAgnosticBaseViewController::viewWillLayoutSubviews() { NSViewController::viewWillLayout(); }
void PlatformAgnosticBaseViewController::viewDidLayoutSubviews() { NSViewController::viewDidLayout(); }

}  // namespace nvk
