// The gallery's page of drawn effects, as stills: the animated mesh at a
// fixed time, the still mesh of blurred circles, and the agent pointer.

#include "GalleryPages.h"

#include "nvk/AdaptiveMeshGradientRules.h"
#include "nvk/AssetTokens.h"
#include "nvk/AsyncButton.h"
#include "nvk/GeneratedTextViews.h"
#include "nvk/SegmentedTabBar.h"
#include "nvk/EffectViews.h"
#include "nvk/MeshGradientViews.h"
#include "nvk/Clocks.h"
#include "nvk/Sleep.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

namespace nvk::gallery {

namespace effect_pages {

// Holds the task shared by the buttons and setAsyncButtonTask. It is created on first use, so the
// setter may be called before any page exists. It starts out empty, which the buttons take as the
// sign to just wait.
std::function<Async<void>()>& asyncButtonTask() {
    static std::function<Async<void>()> task;
    return task;
}

using ui::View;

View caption(std::string title) {
    return ui::Text(std::move(title)) | ui::font(ui::Font::system(11, ui::FontWeight::semibold)) |
           ui::foregroundStyle(Assets::Color::QuorREL::Text::secondary());
}

// The content is forced to the given width and a height of 110, then cut to rounded corners. The
// black of the mask is not seen: only its shape counts. The caption stays outside the mask.
View tile(std::string title, View content, double width = 150) {
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 6},
                      {caption(std::move(title)),
                       std::move(content) | ui::frame(width, 110) | ui::mask(ui::RoundedRectangle{12}.fill(ui::Color::black))});
}

View effectsPage() {
    const auto& palette = AdaptiveMeshGradientViewPalette::standard();
    // The pointer is drawn as an overlay on a plain surface, so the surface alone decides the size
    // and the pointer adds nothing to the layout.
    auto pointer = View(ui::Rectangle{}.fill(Assets::Color::OneOff::mainSurfacePrimary())) |
                   ui::overlay(View(AgentArrowheadStaticOverlayView{{120, 60}, {600, 550}, "Opening settings", 28, 4}));
    // The meshes are stills, so a picture does not depend on when it is rendered. The pointer's
    // tile is 316 wide, which is two tiles and the gap between them: 150 + 16 + 150. Its trailing
    // edge therefore lines up with the second tile above.
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 18},
                      {ui::HStack({.spacing = 16},
                                  {tile("Mesh, light", meshGradientStill(palette.staticColors.light,
                                                                          MeshAnimationConfiguration::slow(), 12)),
                                   tile("Mesh, soft", meshGradientStill(palette.animatedColors.light,
                                                                         MeshAnimationConfiguration::fast(), 40)),
                                   tile("Still circles", StaticMeshGradientView{palette.staticColors.light, 40})}),
                       ui::HStack({.spacing = 16}, {tile("Agent pointer", std::move(pointer), 316)})}) |
           ui::padding(20) |
           ui::frame(ui::FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight,
                                       .alignment = ui::Alignment::topLeading}) |
           ui::background(View(systemBackgroundColor()));
}

// The bars keep their selection and the async buttons go busy while their
// task runs, then idle again.
struct TabsAndButtonsPage {
    View body(ui::ViewContext& ctx) const {
        // The first string of a tab is its identifier; the starting selections below ("unread",
        // "groups", "all") have to match one of these.
        const std::vector<NVKSegmentedTabBarTab> tabs{{"all", "All"}, {"unread", "Unread"}, {"groups", "Groups"}};
        NVKSegmentedTabBarCustomStyle line;
        line.indicatorStyle = NVKSegmentedTabBarCustomStyle::IndicatorStyle::line;
        // The selection comes in from the caller, which takes a separate state for each bar, so
        // choosing a tab in one does not move the others.
        auto bar = [&](ui::State<std::string> selected) {
            return View(NVKSegmentedTabBar{tabs, selected.binding(), false, false});
        };
        // Each call takes its own running state, so only the pressed button goes busy. The title
        // doubles as the view's identifier, so the titles must differ from one another.
        auto busy = [&](AsyncButtonStyle style, std::string title) {
            auto running = ctx.state(false);
            return View(AsyncButton::titled(title, std::nullopt, ui::ViewId(title), std::nullopt, running.binding(),
                                            []() -> Async<void> {
                                                // The task is looked up at the press, so one set
                                                // after the page was built still counts. It is
                                                // copied into a local that lives across the
                                                // co_await, which keeps the running function alive
                                                // even if the setter replaces the shared one
                                                // meanwhile. With no task set, the button stays busy
                                                // for 1500 milliseconds.
                                                if (auto task = asyncButtonTask()) co_await task();
                                                else co_await sleepUntil(ContinuousClock::now() + Duration::milliseconds(1500));
                                            })) |
                   asyncButtonStyle(style);
        };
        auto paragraph = ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 6},
                                    {ui::Text("Faded at both ends of the scroll axis"), ui::Text("Second line"),
                                     ui::Text("Third line"), ui::Text("Fourth line"), ui::Text("Fifth line")});
        // The three bars show the custom style with its defaults, the same with a line as
        // indicator, and the bar with no style set. The scroll view gets a fixed 240 by 90, so its
        // height does not follow the paragraph's.
        return ui::VStack(
                   {.alignment = ui::HorizontalAlignment::leading, .spacing = 14},
                   {caption("Segmented tab bar"),
                    bar(ctx.state(std::string("unread"))) | nvkSegmentedTabBarStyle(NVKSegmentedTabBarCustomStyle{}) |
                        ui::frame({.width = 300}),
                    bar(ctx.state(std::string("groups"))) | nvkSegmentedTabBarStyle(line) | ui::frame({.width = 300}),
                    bar(ctx.state(std::string("all"))) | ui::frame({.width = 300}),
                    caption("Async buttons, busy while their task runs"),
                    ui::HStack({.spacing = 16},
                               {busy(AsyncButtonStyle::alongsideLabel(), "Saving"),
                                busy(AsyncButtonStyle::alongsideLabel(std::nullopt, AsyncButtonStyle::Side::trailing), "Uploading"),
                                busy(AsyncButtonStyle::overlayLabel(), "Hidden label")}),
                    caption("Edge-faded scroll view"),
                    View(EdgeFadedScrollView{ui::Axis::vertical, 16, std::move(paragraph)}) | ui::frame(240, 90)}) |
               ui::padding(20) |
               ui::frame(ui::FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight,
                                           .alignment = ui::Alignment::topLeading}) |
               ui::background(View(systemBackgroundColor())) | ui::foregroundStyle(Assets::Color::QuorREL::Text::primary());
    }
};

View tabsAndButtonsPage() { return View(TabsAndButtonsPage{}); }

}  // namespace effect_pages

// Replaces the task for all the async buttons at once; runs already started keep their own copy.
// Passing an empty function brings back the plain wait.
void setAsyncButtonTask(std::function<Async<void>()> task) { effect_pages::asyncButtonTask() = std::move(task); }

// Stores the page functions uncalled, like the list of control pages, so the state of the tabs
// begins anew with each page made.
std::vector<GalleryPage> effectGalleryPages() {
    return {{"effects", "Effects", effect_pages::effectsPage}, {"tabs-buttons", "Tabs and async buttons", effect_pages::tabsAndButtonsPage}};
}

}  // namespace nvk::gallery
