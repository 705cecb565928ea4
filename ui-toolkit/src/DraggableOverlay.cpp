#include "nvk/DraggableOverlay.h"

#include "nvk/DraggableOverlayModel.h"
#include "nvk/UUID.h"
#include "nvk/View+ReadSizeIgnoringSafeArea.h"
#include "nvk/ViewExtensions.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

namespace {

using Edge = DraggableOverlayModel::MinimizedEdge;

// The tab shown in place of a minimized overlay, its rounded side facing
// into the parent. Shapes, symbols and offsets draw unmirrored, so right
// to left the leading tab is drawn as the left-to-right trailing one.
ui::View minimizedView(Edge edge, double height, double width, bool rightToLeft) {
    const bool leading = (edge == Edge::leading) != rightToLeft;
    const ui::UnevenRoundedRectangle shape{{},
                                           leading ? ui::RectangleCornerRadii{0, 0, 10, 10} : ui::RectangleCornerRadii{10, 10, 0, 0},
                                           ui::RoundedCornerStyle::continuous};
    auto outline = shape.stroke(ui::Color::primary.opacity(0.2), 1);
    auto material = ui::View(ui::Color::clear) | ui::background(ui::Material::ultraThin, shape);
    return ui::Image(leading ? "chevron.compact.right" : "chevron.compact.left") |
           ui::padding(ui::EdgeSet::horizontal(), 4) | ui::frame(width, height) |
           ui::transformEnvironment<ui::FontKey>([](std::optional<ui::Font>& f) {
               f = f.value_or(ui::Font::body()).withWeight(ui::FontWeight::semibold);
           }) |
           ui::symbolRenderingMode(ui::SymbolRenderingMode::hierarchical) |
           ui::background(ui::ZStack({std::move(outline), std::move(material)})) |
           ui::dynamicTypeSize(ui::DynamicTypeSize::xSmall, ui::DynamicTypeSize::xxLarge);
}

// Reads the stored drag and geometry state together with the caller's
// committed location, and writes back what an event changed.
struct OverlayState {
    bool canMinimize = false;
    bool rightToLeft = false;
    ui::Binding<ui::Point> location;
    ui::State<DraggableOverlayModel> stored;

    DraggableOverlayModel model() const {
        auto m = stored.get();
        m.canMinimize = canMinimize;
        m.rightToLeft = rightToLeft;
        m.location = location.get();
        return m;
    }
    // `commits`: the event may write the caller's location (a release, a
    // tap on the tab); nothing else does.
    template <class F>
    void apply(F f, bool commits) const {
        auto m = model();
        const auto committed = m.location;
        f(m);
        if (commits && !(m.location == committed)) location.set(m.location);
        const auto& old = stored.get();
        m.location = old.location;
        m.canMinimize = old.canMinimize;
        m.rightToLeft = old.rightToLeft;
        if (!(m == old)) stored.set(std::move(m));
    }
};

ui::DragGesture overlayDragGesture(const OverlayState& s) {
    ui::DragGesture drag{.minimumDistance = DraggableOverlayModel::kMinimumDragDistance,
                         .coordinateSpace = ui::CoordinateSpace::global};
    drag.changed = [s](const ui::DragValue& v) {
        s.apply([&](DraggableOverlayModel& m) { m.dragChanged(v.location); }, false);
    };
    drag.ended = [s](const ui::DragValue& v) {
        s.apply([&](DraggableOverlayModel& m) { m.dragEnded(v.predictedEndLocation); }, true);
    };
    // Called before `ended` on a release, alone when the drag is cancelled.
    drag.update = [s](const ui::DragValue* v) {
        if (!v && s.stored.get().isDragging) s.apply([](DraggableOverlayModel& m) { m.dragCancelled(); }, false);
    };
    return drag;
}

// Where the overlay is, as a reader says it: how far its sides are from
// the parent's left and top, or the side it is minimized at.
std::string positionText(const DraggableOverlayModel& m, bool rightToLeft) {
    if (m.isMinimized()) {
        const bool left = (*m.minimizedEdge(m.location.x) == Edge::leading) != rightToLeft;
        return left ? "Minimized at the left" : "Minimized at the right";
    }
    const ui::Point p = m.clampedLocation(m.currentLocation(), 0);
    const double left = rightToLeft ? m.rightGap(p.x) : m.leftGap(p.x);
    const double top = p.y - m.overlaySize.height / 2;
    return std::to_string(std::lround(left)) + " points from the left, " + std::to_string(std::lround(top)) +
           " from the top";
}

// An arrow as steps towards the parent's trailing side and down.
std::optional<std::pair<int, int>> arrowSteps(const ui::KeyPressEvent& key, bool rightToLeft) {
    if (key.modifiers != ui::EventModifiers::none) return std::nullopt;
    const std::string& k = key.key.key;
    if (k == "left") return std::pair{rightToLeft ? 1 : -1, 0};
    if (k == "right") return std::pair{rightToLeft ? -1 : 1, 0};
    if (k == "up") return std::pair{0, -1};
    if (k == "down") return std::pair{0, 1};
    return std::nullopt;
}

// A gesture slot that stays in the tree when there is no gesture: the
// view's own gesture takes no part, its subviews' still do.
ui::View optionalHighPriorityGesture(ui::View content, const std::optional<ui::Gesture>& gesture) {
    if (gesture) return std::move(content) | ui::highPriorityGesture(*gesture, ui::GestureMask::all);
    return std::move(content) | ui::highPriorityGesture(ui::TapGesture{}, ui::GestureMask::subviews);
}

struct DraggableOverlayView {
    ui::View parent;
    bool canMinimize;
    ui::SafeAreaRegions ignoredSafeAreaRegions;
    ui::Binding<ui::Point> location;
    ui::View overlay;
    std::string accessibilityLabel;

    ui::View body(ui::ViewContext& ctx) const {
        auto hasAppeared = ctx.state(false);
        const bool rtl = ctx.environment<ui::LayoutDirectionKey>() == ui::LayoutDirection::rightToLeft;
        const OverlayState s{canMinimize, rtl, location, ctx.state(DraggableOverlayModel{})};
        // Names the space of the parent and the overlay layer; nothing
        // resolves positions in it.
        const std::string space = *ctx.stateWith<std::string>([] { return "draggableOverlay." + UUID().uuidString(); });
        const auto shown = s.model();
        const double w = shown.overlaySize.width, h = shown.overlaySize.height;

        std::optional<ui::Animation> positionAnimation;
        if (*hasAppeared && !shown.isDragging) positionAnimation = ui::Animation::spring(0.2, 0.85, 2);
        const double progress = shown.minimizeProgress();
        const auto current = shown.currentLocation();
        const auto tabEdge = shown.minimizedEdge(current.x);
        // Keyboard focus on the overlay itself and on its tab: a key that
        // parks or restores the overlay takes focus along.
        auto keyFocus = ctx.state(false);
        auto tabFocus = ctx.state(false);
        auto restore = [s, keyFocus, tabFocus](bool takeFocus) {
            s.apply([](DraggableOverlayModel& m) { m.restoreFromMinimized(); }, true);
            if (takeFocus) keyFocus.set(true);
            else tabFocus.set(false);
        };

        ui::View tab;
        if (tabEdge) {
            // Just outside the overlay's inner side; offsets are not mirrored.
            // A button, so the keyboard and a screen reader restore it too:
            // Space, or the arrow away from its side.
            const bool onRight = (*tabEdge == Edge::leading) != rtl;
            // Laid out where it is drawn (padding, not an offset), so the
            // keyboard's ring and a reader find it there.
            ui::EdgeInsets outside;
            (onRight != rtl ? outside.leading : outside.trailing) = w + 20;
            tab = ui::Button(minimizedView(*tabEdge, h, 20, rtl), [restore] { restore(false); }) |
                  ui::buttonStyle(ui::PlainButtonStyle{}) | ui::accessibilityLabel("Show") | ui::focused(tabFocus.binding()) |
                  ui::onKeyPress([restore, onRight](const ui::KeyPressEvent& key) {
                      const std::string& k = key.key.key;
                      // The tab faces into the parent: on the overlay's right
                      // when it is parked off the left side.
                      if (key.modifiers != ui::EventModifiers::none || (k != "space" && k != (onRight ? "right" : "left")))
                          return false;
                      restore(true);
                      return true;
                  }) |
                  ui::blur(3 * (1 - progress)) | ui::opacity(progress) | ui::padding(outside) |
                  ui::animation(positionAnimation, current) | draggableOverlayHandle() |
                  ui::transition(ui::AnyTransition::opacity());
        }
        auto tabGroup = ui::If(tabEdge.has_value(), std::move(tab)) | ui::animation(positionAnimation, tabEdge);

        std::optional<ui::Gesture> ownGesture;
        if (shown.isOverlayGestureEnabled()) ownGesture = overlayDragGesture(s);
        const auto placed = shown.clampedLocation(current, 0);

        // Minimised, the overlay lies outside the parent: its controls leave
        // the keyboard order and the tab reads as the overlay on the bus.
        const bool minimized = shown.isMinimized();
        const bool tabShown = minimized && progress > 0;

        // The overlay itself as a control, over its whole frame and before
        // its own controls: a Tab stop whose arrows move it, and an element
        // saying where it is, with named actions that minimize it or bring
        // it back. While its tab shows, the tab is the stop, and the element
        // only lends the tab its place and actions. An outline takes no
        // pointer: presses there are the overlay's.
        auto minimizeTo = [s, keyFocus, tabFocus](Edge edge) {
            const bool hadFocus = keyFocus.get();
            s.apply([edge](DraggableOverlayModel& m) { m.minimize(edge); }, true);
            if (hadFocus) tabFocus.set(true);
        };
        std::vector<ui::AccessibilityCustomAction> actions;
        if (minimized) {
            actions.push_back({"Show", [restore, tabFocus] { restore(tabFocus.get()); }});
        } else if (canMinimize && (w > 0 || h > 0)) {
            const Edge left = rtl ? Edge::trailing : Edge::leading;
            const Edge right = rtl ? Edge::leading : Edge::trailing;
            actions.push_back({"Minimize to the left", [minimizeTo, left] { minimizeTo(left); }});
            actions.push_back({"Minimize to the right", [minimizeTo, right] { minimizeTo(right); }});
        }
        ui::View stop = ui::withAccessibility(ui::Rectangle().stroke(ui::Color::clear, 0),
                                              {.label = tabShown ? std::string() : accessibilityLabel,
                                               .value = positionText(shown, rtl),
                                               .role = ui::AccessibilityRole::group}) |
                        ui::accessibilityActions(std::move(actions));
        stop = ui::withFocusable(std::move(stop), !tabShown, keyFocus.binding()) |
               ui::onKeyPress([s, tabFocus, rtl](const ui::KeyPressEvent& key) {
                   const auto steps = arrowSteps(key, rtl);
                   if (!steps) return false;
                   bool parked = false;
                   s.apply(
                       [&](DraggableOverlayModel& m) {
                           if (m.keyboardStep(steps->first, steps->second)) parked = m.isMinimized();
                       },
                       true);
                   if (parked) tabFocus.set(true);
                   return true;
               });

        auto layer = overlay | ui::allowsHitTesting(!minimized) |
                     ui::onGeometryChange([](const ui::GeometryProxy& p) { return p.size; },
                                          [s](const ui::Size& size) {
                                              s.apply([&](DraggableOverlayModel& m) { m.overlaySize = size; }, false);
                                          }) |
                     ui::blur(3 * progress) | ui::animation(positionAnimation, 3 * progress) |
                     ui::background(std::move(stop)) | ui::overlay(std::move(tabGroup)) |
                     ui::accessibilityElement(minimized ? ui::AccessibilityChildBehavior::combineIntoControl
                                                        : ui::AccessibilityChildBehavior::contain) |
                     ui::position(placed.x, placed.y) |
                     ui::environment<DraggableOverlayIsMinimizedKey>(shown.minimizedEdge(shown.location.x).has_value()) |
                     ui::coordinateSpace(space) |
                     ui::environment<DraggableOverlayGestureProviderKey>([s]() -> std::optional<ui::Gesture> {
                         const auto now = s.model();
                         if (!now.handlesCarryGesture()) return std::nullopt;
                         return overlayDragGesture(s);
                     }) |
                     ui::environment<DraggableOverlayHandleAttachmentKey>([s](bool attached) {
                         s.apply([&](DraggableOverlayModel& m) { m.updateHandleAttachment(attached); }, false);
                     });
        layer = optionalHighPriorityGesture(std::move(layer), ownGesture) | ui::animation(positionAnimation, current) |
                ui::ignoresSafeArea(ignoredSafeAreaRegions, ui::EdgeSet::all());

        return parent | ui::coordinateSpace(space) | ui::overlay(std::move(layer)) |
               readGeometry([](const ui::GeometryProxy& p) { return p.safeAreaInsets; },
                            ui::Binding<ui::EdgeInsets>([s] { return s.stored.get().safeAreaInsets; },
                                                        [s](ui::EdgeInsets v) {
                                                            s.apply([&](DraggableOverlayModel& m) { m.safeAreaInsets = v; }, false);
                                                        })) |
               readSizeIgnoringSafeArea([s](const ui::Size& size) {
                   s.apply([&](DraggableOverlayModel& m) { m.parentSize = size; }, false);
               }) |
               readGeometry([](const ui::GeometryProxy& p) { return p.frame(ui::CoordinateSpace::global).origin; },
                            ui::Binding<ui::Point>([s] { return s.stored.get().parentOrigin; },
                                                   [s](ui::Point v) {
                                                       s.apply([&](DraggableOverlayModel& m) { m.parentOrigin = v; }, false);
                                                   })) |
               ui::onAppear([hasAppeared] { hasAppeared.set(true); }) |
               // Whatever parks it or brings it back (the parent resized),
               // the keyboard goes along, as with a key that does so.
               ui::onChange<bool>(tabShown, [keyFocus, tabFocus](const bool&, const bool& now) {
                   if (now && keyFocus.get()) tabFocus.set(true);
                   else if (!now && tabFocus.get()) keyFocus.set(true);
               });
    }
};

struct DraggableOverlayHandleView {
    ui::View content;

    ui::View body(ui::ViewContext& ctx) const {
        const auto& provider = ctx.environment<DraggableOverlayGestureProviderKey>();
        const auto& attach = ctx.environment<DraggableOverlayHandleAttachmentKey>();
        const bool minimized = ctx.environment<DraggableOverlayIsMinimizedKey>();
        auto isVisible = ctx.state(false);
        auto isRegistered = ctx.state(false);
        std::optional<ui::Gesture> gesture;
        if (!minimized) gesture = provider();
        return optionalHighPriorityGesture(content, gesture) |
               ui::onChange<bool>(*isVisible && !minimized,
                                  [isRegistered, attach](const bool&, const bool& now) {
                                      if (now == *isRegistered) return;
                                      isRegistered.set(now);
                                      attach(now);
                                  }) |
               ui::onAppear([isVisible] { isVisible.set(true); }) |
               // Once gone, the view's own state no longer changes, so a
               // registered handle leaves the count here.
               ui::onDisappear([isVisible, isRegistered, attach] {
                   isVisible.set(false);
                   if (*isRegistered) {
                       isRegistered.set(false);
                       attach(false);
                   }
               });
    }
};

}  // namespace

ui::View draggableOverlay(ui::View parent, bool canMinimize, ui::SafeAreaRegions ignoredSafeAreaRegions,
                          ui::Binding<ui::Point> location, ui::View overlay, std::string accessibilityLabel) {
    if (accessibilityLabel.empty()) accessibilityLabel = "Overlay";
    return ui::View(DraggableOverlayView{std::move(parent), canMinimize, ignoredSafeAreaRegions, std::move(location),
                                         std::move(overlay), std::move(accessibilityLabel)});
}

ui::View draggableOverlayHandle(ui::View content) { return ui::View(DraggableOverlayHandleView{std::move(content)}); }

}  // namespace nvk
