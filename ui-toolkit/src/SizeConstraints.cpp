/*
 * Turns size limits into frames and hashes, and fits views to their measured height. The fitting
 * modifiers store what they measure in view state, and the next body uses it for the frame around
 * the content. Until a measurement arrives, that frame leaves the height open.
 */
#include "nvk/SizeConstraints.h"

#include "nvk/ui/Lifecycle.h"

namespace nvk {

namespace {

// The multiplication after each xor makes the order count, so swapping width and height normally
// changes the hash.
void mix(std::size_t& h, std::size_t v) { h = (h ^ v) * 0x100000001b3ULL; }
void mixOptional(std::size_t& h, const std::optional<double>& v) {
    mix(h, v ? 1 : 0);
    // Both zeros compare equal, so -0 is hashed as +0 to keep equal constraints on equal hashes.
    if (v) mix(h, std::hash<double>{}(*v == 0 ? 0.0 : *v));
}

constexpr double kMinimumMeasuredWidth = 44;

struct SizeToFitVerticallyFixedWidth {
    std::optional<double> width;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto measuredHeight = ctx.state<std::optional<double>>(std::nullopt);
        // The height is measured inside the outer frame, on content fixed to its ideal height, so
        // the frame built from it does not change the next measurement.
        return std::move(content) | ui::fixedSize(false, true) |
               ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.size.height; },
                                    [measuredHeight](double h) { measuredHeight.set(h); }) |
               ui::frame(ui::FrameSize{width, measuredHeight.get(), ui::Alignment::top});
    }
};

struct SizeToFitVerticallyMaxWidth {
    std::optional<double> maxWidth;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto measured = ctx.state<std::optional<ui::Size>>(std::nullopt);
        // Empty on the first pass, when maxWidth limits the width. Once a size is stored, the
        // measured width takes over as the limit.
        std::optional<ui::Size> m = measured.get();
        return std::move(content) |
               ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.size; },
                                    [measured](ui::Size s) {
                                        // Widths of 44 or less are ignored. Stored, such a size
                                        // would become the maximum width and hold the view at that
                                        // narrow measure.
                                        if (s.width > kMinimumMeasuredWidth) measured.set(s);
                                    }) |
               ui::fixedSize(false, true) |
               ui::frame(ui::FrameSize{std::nullopt, m ? std::optional(m->height) : std::nullopt, ui::Alignment::top}) |
               ui::frame(ui::FlexibleFrame{.minWidth = kMinimumMeasuredWidth}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = m ? std::optional(m->width) : maxWidth});
    }
};

}  // namespace

std::size_t SizeConstraints::hashValue() const {
    std::size_t h = 0xcbf29ce484222325ULL;
    for (const auto& c : {min, max}) {
        // Marks whether each limit exists, so a minimum alone and a maximum alone with the same
        // numbers hash differently: one starts with 1, the other with 0.
        mix(h, c ? 1 : 0);
        if (!c) continue;
        mixOptional(h, c->width);
        mixOptional(h, c->height);
    }
    return h;
}

ui::FlexibleFrame flexibleFrame(const std::optional<SizeConstraints>& c) {
    ui::FlexibleFrame f;
    // No constraints give a default frame that sets no limits.
    if (!c) return f;
    // The comma joins both assignments into one statement, so the condition guards the height as
    // well as the width.
    if (c->min) f.minWidth = c->min->width, f.minHeight = c->min->height;
    if (c->max) f.maxWidth = c->max->width, f.maxHeight = c->max->height;
    return f;
}

ui::View sizedToFitVertically(ui::View content, std::optional<double> fixedWidth) {
    return std::move(content) | SizeToFitVerticallyFixedWidth{fixedWidth};
}

ui::View sizedToFitVerticallyWithin(ui::View content, std::optional<double> maxWidth) {
    return std::move(content) | SizeToFitVerticallyMaxWidth{maxWidth};
}

}  // namespace nvk
