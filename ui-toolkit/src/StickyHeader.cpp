/*
 * Pins a copy of a header to the top of a host while its section scrolls underneath. A modifier
 * publishes the scroll container's top edge through the environment, a clear tracker view measures
 * the section and works out the placement, and the host keeps the list of pinned copies and draws
 * them as an overlay. The tracker adds and removes its copy through two functions the host puts in
 * the environment, with a token naming the entry. The scroll offset of a copy travels by binding,
 * so moving it needs no new registration.
 */
#include "nvk/StickyHeader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "nvk/View+ReadFrame.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ViewInvalidator.h"

namespace nvk {

namespace {

// Only the y origin of the published rectangle carries information: the top safe area inset plus
// the additional offset. An inset of 52 with an offset of 10 publishes a minY of 62.
struct StickyHeaderSupportModifier {
    double additionalOffset;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto frameToPropagate = ctx.state(ui::Rect{});
        auto contentFrame = ctx.state(ui::Rect{});
        double extra = additionalOffset;
        auto shifted = [](ui::Rect r, double by) { return ui::Rect(r.minX(), r.minY() + by, r.width(), r.height()); };
        return std::move(content) | ui::environment<ScrollViewContainerFrameKey>(frameToPropagate.get()) |
               ui::onGeometryChange([](const ui::GeometryProxy& g) { return ui::Rect(0, g.safeAreaInsets.top, 0, 0); },
                                    [=](const ui::Rect& r) {
                                        // The unshifted rectangle is kept too, so that a later
                                        // change of the offset starts from the measured value and
                                        // offsets do not add up.
                                        contentFrame.set(r);
                                        frameToPropagate.set(shifted(r, extra));
                                    }) |
               ui::onChange<double>(additionalOffset, [=](const double&, const double& next) {
                   // Uses the new offset passed in, since the geometry has not changed and its
                   // callback cannot be relied on to run.
                   frameToPropagate.set(shifted(contentFrame.get(), next));
               });
    }
};

// The pinned copy is drawn by the host, far from the sticky header view
// whose state holds the bounce offset: a change of that state re-evaluates
// only the sticky header view, so the copy is told here to follow.
class PinnedCopyFollower {
public:
    // Holds one invalidator, so a later copy replaces the earlier one as the target.
    void follow(ui::ViewInvalidator copy) { copy_ = std::move(copy); }
    void offsetChanged() const {
        if (copy_) (*copy_)();
    }

private:
    std::optional<ui::ViewInvalidator> copy_;
};

struct WrappedStickyHeaderView {
    ui::Binding<double> offset;
    std::shared_ptr<PinnedCopyFollower> follower;
    ui::View header;
    ui::View body(ui::ViewContext& ctx) const {
        // Done on each evaluation, so the follower knows the copy as soon as it has been drawn
        // once.
        follower->follow(ctx.invalidator());
        // The offset comes before the clipping: the frame stays in place and the header slides out
        // through its top edge.
        return header | ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .alignment = ui::Alignment::trailing}) |
               ui::offset(0, offset.get()) | ui::clipped();
    }
};

struct StickyHeaderView {
    bool bounce;
    ui::ViewId renderTrigger;  // std::monostate for none
    VerticalInsets verticalInsets;
    ui::View header;

    ui::View body(ui::ViewContext& ctx) const {
        auto headerContainerMinY = ctx.state(0.0);
        auto totalViewHeight = ctx.state(0.0);
        auto stickyHeaderIsVisible = ctx.state(false);
        auto stickyHeaderToken = ctx.state(StickyHeaderToken());
        auto bounceOffset = ctx.state(0.0);
        // An object rather than a value in state: storing a new invalidator in it changes no state
        // of this view.
        auto follower = ctx.stateObject<PinnedCopyFollower>([] { return std::make_shared<PinnedCopyFollower>(); });
        ui::Rect scrollViewFrame = ctx.environment<ScrollViewContainerFrameKey>();
        auto addStickyHeader = ctx.environment<AddStickyHeaderKey>();
        auto removeStickyHeader = ctx.environment<RemoveStickyHeaderKey>();

        // The scroll frame, insets and bounce flag are captured as they were at this evaluation,
        // while the two measurements are read from state when the closure runs.
        auto update = [=, insets = verticalInsets, bounce = bounce] {
            auto p = stickyHeaderPlacement(scrollViewFrame.minY(), headerContainerMinY.get(), totalViewHeight.get(), insets, bounce);
            stickyHeaderIsVisible.set(p.visible);
            // The new offset is stored before the copy is told, because the copy reads it through
            // the binding when it is evaluated again. An unchanged offset causes no redraw.
            if (bounceOffset.get() != p.bounceOffset) {
                bounceOffset.set(p.bounceOffset);
                follower->offsetChanged();
            }
        };
        // Brings the host's list in line with the visible flag. It serves both a change of
        // visibility and a change of the render trigger, where the flag stays true and the copy
        // must be rebuilt from the header captured here.
        auto registration = [=, header = header](bool visible) {
            // The old entry goes first, otherwise a render trigger would leave two copies of the
            // same header pinned. The fresh one is appended, so it lands after the host's other
            // entries.
            if (stickyHeaderToken.get()) removeStickyHeader(stickyHeaderToken.get());
            StickyHeaderToken token;
            if (visible) {
                auto offset = bounceOffset.binding();
                token = addStickyHeader(ui::AnyView(WrappedStickyHeaderView{offset, follower, header}));
            }
            // An empty token is stored when nothing is pinned, which later calls take to mean
            // there is nothing to remove.
            stickyHeaderToken.set(token);
        };
        // Without this the host would go on drawing the copy after its section has left the tree.
        auto removal = [=] {
            if (stickyHeaderToken.get()) removeStickyHeader(stickyHeaderToken.get());
            stickyHeaderToken.set(nullptr);
        };
        // The changes form a chain: measurements lead to update, update sets the visible flag, and
        // the flag's own change leads to registration. Registration therefore runs when the flag
        // flips and not on every scroll step.
        auto tracker = ui::View(ui::Color::clear) |
                       readFrame(ui::CoordinateSpace::global, [headerContainerMinY](const ui::Rect& r) {
                           // Writes only real changes, so that equal frames do not set state
                           // again.
                           if (headerContainerMinY.get() != r.minY()) headerContainerMinY.set(r.minY());
                       }) |
                       ui::onChange<double>(headerContainerMinY.get(), [update](const double&, const double&) { update(); }) |
                       ui::onChange<ui::Rect>(scrollViewFrame, [update](const ui::Rect&, const ui::Rect&) { update(); }) |
                       ui::onChange<double>(totalViewHeight.get(), [update](const double&, const double&) { update(); }) |
                       ui::onChange<bool>(stickyHeaderIsVisible.get(), [registration](const bool&, const bool& v) { registration(v); }) |
                       ui::onChange<ui::ViewId>(renderTrigger, [registration, stickyHeaderIsVisible](const ui::ViewId&, const ui::ViewId&) {
                           registration(stickyHeaderIsVisible.get());
                       });
        // The stack has the clear tracker as its sole child, so its height is that of the area the
        // overlay offers; that height becomes the section's total.
        return ui::ZStack(ui::Alignment::top, {tracker}) |
               ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.size.height; },
                                    [totalViewHeight](double h) {
                                        if (totalViewHeight.get() != h) totalViewHeight.set(h);
                                    }) |
               ui::onDisappear(removal);
    }
};

struct HostEntry {
    StickyHeaderToken token;
    ui::AnyView view;
};

struct HostView {
    ui::View content;
    ui::View body(ui::ViewContext& ctx) const {
        auto entries = ctx.state(std::vector<HostEntry>{});
        AddStickyHeaderKey::Value add = [entries](ui::AnyView v) {
            // Only the address of the integer matters: it identifies the entry for removal and
            // serves as its view id. The entry holds a reference, so no other live entry can have
            // the same address.
            StickyHeaderToken token = std::make_shared<int>(0);
            entries.mutate([&](std::vector<HostEntry>& all) { all.push_back({token, std::move(v)}); });
            return token;
        };
        RemoveStickyHeaderKey::Value remove = [entries](const StickyHeaderToken& token) {
            entries.mutate([&](std::vector<HostEntry>& all) {
                // A token that is not in the list removes nothing.
                std::erase_if(all, [&](const HostEntry& e) { return e.token == token; });
            });
        };
        std::vector<std::pair<ui::ViewId, ui::View>> pinned;
        for (const auto& e : entries.get()) pinned.emplace_back(ui::ViewId(reinterpret_cast<std::uintptr_t>(e.token.get())), e.view);
        // Pinned headers are stacked downwards in the order they were added, without gaps.
        return content | ui::environment<AddStickyHeaderKey>(add) | ui::environment<RemoveStickyHeaderKey>(remove) |
               ui::overlay(ui::VStack({.spacing = 0}, {ui::keyedGroup(std::move(pinned))}), ui::Alignment::top);
    }
};

}  // namespace

// S is the top edge of the scroll area, H the top of the section and T its height. With S = 100, H
// = -80, T = 200 and a bottom inset of 50, c is 180. With bounce the header is visible at offset
// -30, as 150 - 180 is negative; without bounce it is hidden, because 180 exceeds 150.
StickyHeaderPlacement stickyHeaderPlacement(double S, double H, double T, VerticalInsets insets, bool bounce) {
    // How far the section's top has scrolled past the edge; 0 while it is still at or below it.
    double c = H - S <= 0 ? S - H : 0;
    // The last test hides the header at a distance of 0 even when the top inset is 0 or negative.
    bool visible = insets.top <= c && (bounce ? c <= T : c <= T - insets.bottom) && c > 0;
    double offset = 0;
    // Over the last stretch, as long as the bottom inset, the copy is pushed up one point per
    // point scrolled. The offset is never positive.
    if (bounce && T - insets.bottom < c) offset = std::min(T - insets.bottom - c, 0.0);
    return {visible, offset};
}

ui::View withStickyHeaderSupport(ui::View content, double additionalOffset) {
    return std::move(content) | StickyHeaderSupportModifier{additionalOffset};
}

ui::View withStickyHeader(ui::View content, bool disabled, std::optional<ui::ViewId> renderTrigger, bool bounce,
                          VerticalInsets insets, ui::View header) {
    // A missing trigger becomes the monostate id, a constant that by itself never counts as a
    // change.
    ui::View overlay = disabled ? ui::View() : ui::View(StickyHeaderView{bounce, renderTrigger ? *renderTrigger : ui::ViewId(std::monostate{}), insets, std::move(header)});
    return std::move(content) | ui::overlay(std::move(overlay), ui::Alignment::center);
}

ui::View StickyHeaderHost(ui::View content) { return ui::View(HostView{std::move(content)}); }

}  // namespace nvk
