/*
 * Reports facts about a view's layout to a callback while leaving that layout alone, by putting
 * the measuring views in its background. Frame and size are read from a geometry reader and travel
 * up as preferences to the handler. The line limit reader lays out two hidden copies of the
 * content, one limited and one not, and compares their heights.
 */
#include "nvk/DeviceSafeAreaInsets.h"
#include "nvk/LineLimitFitReader.h"
#include "nvk/View+ReadFrame.h"
#include "nvk/View+ReadSizeIgnoringSafeArea.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Preferences.h"

namespace nvk {

namespace {

// The first value reported in the tree wins.
struct FramePreferenceKey {
    using Value = ui::Rect;
    static Value defaultValue() { return {}; }
    static void reduce(Value&, const auto&) {}
};
// A type separate from the frame key, so size reports and frame reports never meet in one
// preference.
struct SizePreferenceKey {
    using Value = ui::Size;
    static Value defaultValue() { return {}; }
    static void reduce(Value&, const auto&) {}
};

struct DeviceSafeAreaInsetsProvider {
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        auto insets = ctx.state(ui::EdgeInsets{});
        return std::move(content) | ui::background(ui::View()) | ui::environment<DeviceSafeAreaInsetsKey>(insets.get());
    }
};

// Calls onChange with true when the content fits in lineLimit lines, and with false when lines
// would be cut off.
struct LineLimitFitReader {
    std::int64_t lineLimit;
    std::int64_t sizingViewId;
    std::function<void(bool)> onChange;

    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // Zero means not measured yet, which is why report waits until both heights are positive.
        auto limitedHeight = ctx.state(0.0);
        auto fullHeight = ctx.state(0.0);
        auto report = [onChange = onChange](double limited, double full) {
            // The half point absorbs rounding: a limited height of 40 and a full height of 40.3
            // still fit, while 60 does not.
            if (limited > 0 && full > 0) onChange(full <= limited + 0.5);
        };
        auto height = [](const ui::GeometryProxy& g) { return g.size.height; };
        // Fixing only the vertical size lets the text take its ideal height at the width it is
        // offered, so both copies wrap as the content would at that width.
        ui::View limited = content | ui::lineLimit(static_cast<int>(lineLimit)) | ui::fixedSize(false, true) |
                           ui::onGeometryChange(height, [=](double h) {
                               // The new height is passed on directly and the other one comes from
                               // state, so whichever copy is measured second sends the first
                               // report.
                               limitedHeight.set(h);
                               report(h, fullHeight.get());
                           }) |
                           ui::hidden();
        ui::View full = content | ui::lineLimit(std::nullopt) | ui::fixedSize(false, true) |
                        ui::onGeometryChange(height, [=](double h) {
                            fullHeight.set(h);
                            report(limitedHeight.get(), h);
                        }) |
                        ui::hidden();
        // In the background the copies are offered the content's size and add nothing to its
        // layout. A changed sizingViewId gives them a new identity, so they are built and measured
        // afresh.
        return std::move(content) | ui::background(ui::ZStack({limited, full}) | ui::id(sizingViewId));
    }
};

}  // namespace

ui::View withFrameReader(ui::View content, ui::CoordinateSpace space, std::function<void(const ui::Rect&)> handler) {
    return std::move(content) |
           ui::background(ui::GeometryReader([space](const ui::GeometryProxy& proxy) {
               // The clear view draws nothing; it is there to carry the preference.
               return ui::View(ui::Color::clear) | ui::preference<FramePreferenceKey>(proxy.frame(space));
           })) |
           ui::onPreferenceChange<FramePreferenceKey>(std::move(handler));
}

// Only the background reader ignores the safe area. It grows into the insets and reports that
// larger size, while the content keeps its place.
ui::View withSizeIgnoringSafeAreaReader(ui::View content, std::function<void(const ui::Size&)> handler) {
    return std::move(content) |
           ui::background(ui::GeometryReader([](const ui::GeometryProxy& proxy) {
                              return ui::View(ui::Color::clear) |
                                     ui::preference<SizePreferenceKey>(proxy.frame(ui::CoordinateSpace::local).size);
                          }) |
                          ui::ignoresSafeArea(ui::SafeAreaRegions::all, ui::EdgeSet::all()) |
                          ui::onPreferenceChange<SizePreferenceKey>(std::move(handler)));
}

ui::View providingDeviceSafeAreaInsets(ui::View content) { return std::move(content) | DeviceSafeAreaInsetsProvider{}; }

ui::View withLineLimitFitReader(ui::View content, std::int64_t lineLimit, std::int64_t sizingViewId,
                                std::function<void(bool)> onChange) {
    return std::move(content) | LineLimitFitReader{lineLimit, sizingViewId, std::move(onChange)};
}

}  // namespace nvk
