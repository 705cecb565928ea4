/*
 * Provides a blurred bar background backed by an AppKit effect view, and the pieces for showing a
 * modal over blurred content. modalBody draws the layers from two inputs, whether a modal exists
 * and whether it is visible, while the helpers schedule main-thread work, delay a clean-up and
 * switch animations off.
 */
#include "nvk/BlurredBackground.h"

#include "nvk/MainExecutor.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Shapes.h"

namespace nvk {

BlurredBackgroundView::BlurredBackgroundView() : NSVisualEffectView(Rect{}) {
    setMaterial(Material::headerView);
    setBlendingMode(BlendingMode::withinWindow);
    setState(State::followsWindowActiveState);
}

namespace {

// Makes the view once; the tint is carried but changes nothing.
struct BlurredBarBackgroundRepresentable {
    std::optional<double> tintAlpha;
    using Context = ui::NSViewRepresentableContext<BlurredBarBackgroundRepresentable>;
    std::shared_ptr<BlurredBackgroundView> makeNSView(Context&) const { return std::make_shared<BlurredBackgroundView>(); }
    void updateNSView(BlurredBackgroundView&, Context&) const {}
};

}  // namespace

ui::View BlurredBarBackground::body() const { return ui::representable(BlurredBarBackgroundRepresentable{tintAlpha}); }

namespace blurred_background {

// Returns the handle of the scheduled job, so the caller has hold of it during the half second
// before it runs.
std::shared_ptr<ScheduledJob> scheduleCleanUp(std::function<void()> job) {
    return MainExecutor::shared().enqueueAfter(Duration::milliseconds(500), std::move(job));
}

void onMain(std::function<void()> job) { MainExecutor::shared().enqueue(std::move(job)); }

// When nothing is disabled the body runs directly, under whatever transaction the caller already
// has. Otherwise its state changes are made inside a transaction with animations off.
void runWithoutAnimationWhen(bool disabled, const std::function<void()>& body) {
    if (!disabled) return body();
    ui::Transaction t;
    t.disablesAnimations = true;
    ui::withTransaction(t, body);
}

// A modal can be present but not visible: it then stays in the tree, transparent and moved down,
// which lets it animate out before it is removed.
ui::View modalBody(ui::ViewContext&, ui::View content, std::optional<ui::View> modal, bool visible, ui::WatchedValue item) {
    const bool shown = modal.has_value();
    // Two springs with separate triggers: this one follows changes of the item, the other follows
    // the visible flag.
    const auto animation = ui::Animation::interpolatingSpring(1, 150, 25, 0);
    const auto dismissal = ui::Animation::interpolatingSpring(2, 50, 10, 0);
    return ui::GeometryReader([content, modal, visible, shown, animation, dismissal, item](const ui::GeometryProxy& proxy) {
        // The full height is the distance the sheet moves when hidden: in a space 800 high it sits
        // 800 points lower, just past the bottom.
        const double h = proxy.size.height;
        ui::View layer;
        if (modal) {
            // The blur only fades and extends under the safe area, while the sheet above it slides
            // and fades.
            ui::View blur = ui::View(ui::Color::clear) | ui::background(ui::Material::ultraThin) | ui::ignoresSafeArea() |
                            ui::transition(ui::AnyTransition::opacity()) | ui::opacity(visible ? 1 : 0);
            ui::View sheet = *modal |
                             ui::transition(ui::AnyTransition::move(ui::Edge::bottom).combined(ui::AnyTransition::opacity())) |
                             ui::offset(0, visible ? 0 : h) | ui::opacity(visible ? 1 : 0);
            layer = ui::ZStack(ui::Alignment::top, {std::move(blur), std::move(sheet)});
        }
        // Keyed on the item itself, so one item replacing another is
        // animated too, not only the coming and going of the modal.
        ui::View modalLayer = ui::withImplicitAnimation(ui::ZStack(ui::Alignment::top, {ui::If(shown, std::move(layer))}),
                                                        animation, item) |
                              ui::animation(dismissal, visible);
        // The content is the bottom layer whether or not there is a modal, so its place in the
        // tree does not change when one comes or goes.
        return ui::ZStack(ui::Alignment::top, {content, std::move(modalLayer)});
    });
}

}  // namespace blurred_background

}  // namespace nvk
