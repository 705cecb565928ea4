/*
 * Gives banners their swipe-up dismissal and their standard width and padding. The swipe modifier
 * measures the content, turns a drag into a damped vertical offset, and on release either marks
 * the banner dismissed or lets it spring back.
 */
#include "nvk/BannerLayout.h"

#include "nvk/NumericHelpers.h"
#include "nvk/View+ReadFrame.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

double swipeToDismissOffset(double translation, double contentHeight) {
    // Negative values point up. For content 80 high the range is -80 to 10, so the banner follows
    // a drag up to its full height but only a little way down; the rubber band treats what lies
    // beyond.
    return rubberBandClamp(translation, ClosedRange<CGFloat>{-contentHeight, 10}, 30, 0.55);
}

ui::View SwipeToDismissModifier::body(ui::ViewContext& ctx, ui::View content) const {
    auto contentMaxY = ctx.state(0.0);
    auto isDismissed = ctx.state(false);
    auto offset = ctx.state(0.0);
    const auto spring = ui::Animation::spring(0.15, 0.85, 0.25);
    ui::View tracked = std::move(content) | readFrame(ui::CoordinateSpace::local, [contentMaxY](const ui::Rect& frame) {
                           // Written only on a real change, so that a layout pass reporting the
                           // same frame does not set state and cause another update.
                           if (contentMaxY.get() != frame.maxY()) contentMaxY.set(frame.maxY());
                       });
    if (enabled) {
        auto drag = ui::DragGesture{.minimumDistance = 10}
                        .onChanged([contentMaxY, offset, onDrag = onDrag](const ui::DragValue& value) {
                            double y = swipeToDismissOffset(value.translation.height, contentMaxY.get());
                            offset.set(y);
                            if (onDrag) onDrag(y);
                        })
                        .onEnded([contentMaxY, isDismissed, offset, onDrag = onDrag, onDismiss = onDismiss,
                                  spring](const ui::DragValue& value) {
                            // The decision uses the predicted end of the drag, not the damped
                            // offset: on a banner 80 high, a quick flick released at -40 but
                            // predicted to reach -100 dismisses it.
                            if (value.predictedEndTranslation.height < -contentMaxY.get()) {
                                ui::withAnimation(ui::Animation::standard(), [&] { isDismissed.set(true); });
                                if (onDismiss) onDismiss();
                            } else if (onDrag) {
                                onDrag(0);
                            }
                            // Runs in both cases. After a dismissal it does not bring the banner
                            // back, because isDismissed takes precedence over offset when the
                            // shown position is chosen.
                            ui::withAnimation(spring, [&] { offset.set(0); });
                        });
        tracked = std::move(tracked) | ui::gesture(std::move(drag), ui::GestureMask::all);
    }
    double shown = !enabled ? 0 : isDismissed.get() ? -contentMaxY.get() : offset.get();
    return std::move(tracked) | ui::offset(0, shown) | ui::animation(spring, shown);
}

ui::View StandardBannerModifier::body(ui::ViewContext& ctx, ui::View content) const {
    const bool regular = isNotCompact(ctx.environment<HorizontalSizeClassKey>());
    ui::FlexibleFrame frame;
    if (regular) frame.maxWidth = 384;
    // The padding lies inside the frame, so at the full 384 points the content itself gets 348.
    return std::move(content) | ui::padding(ui::EdgeInsets{0, 18, 0, 18}) | ui::padding(ui::EdgeInsets{12, 0, 12, 0}) |
           ui::frame(frame) | ui::dynamicTypeSize(ui::DynamicTypeSize::xSmall, ui::DynamicTypeSize::xxLarge);
}

}  // namespace nvk
