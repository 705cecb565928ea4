// Presented content sees its presenter's environment, kept current while
// it is shown, under the presenting window's own presenters.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "nvk/ActionReferences.h"
#include "nvk/MainExecutor.h"
#include "nvk/PresentationModifier.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace presentation_environment_tests {

struct AccentNameKey {
    using Value = std::string;
    // Differs from both values the test sets, so content that does not inherit its presenter's
    // environment reads "none" and fails.
    static Value defaultValue() { return "none"; }
};

// What the presented content saw of its environment.
struct Seen {
    std::string accent;
    // Light by default where the test expects dark, so a scheme that was not inherited is noticed.
    ui::ColorScheme scheme = ui::ColorScheme::light;
    std::shared_ptr<ui::PresentationPresenter> presenter;
    bool referencesEnabled = false;
    int evaluations = 0;
};

struct Content {
    std::shared_ptr<Seen> seen;
    ui::View body(ui::ViewContext& ctx) const {
        seen->accent = ctx.environment<AccentNameKey>();
        seen->scheme = ctx.colorScheme();
        seen->presenter = ctx.environment<ui::PresentationPresenterKey>();
        // The dismiss action the presentation installs reads the flag an
        // ancestor of the presenting view set.
        seen->referencesEnabled = dismissActionReference(ctx)->environmentActionReferenceEnabled();
        ++seen->evaluations;
        return ui::Text("Sheet");
    }
};

struct Screen {
    std::shared_ptr<Seen> seen;
    // Handles to the screen's state, filled in when its body runs, through which the test changes
    // the state from outside. They are empty before the host has built the screen and must not be
    // dereferenced until then.
    std::shared_ptr<std::optional<ui::Binding<std::string>>> accent;
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    PresentationStyle style;
    ui::View body(ui::ViewContext& ctx) const {
        auto accentState = ctx.state(std::string("teal"));
        auto isPresented = ctx.state(false);
        *accent = accentState.binding();
        *shown = isPresented.binding();
        auto s = seen;
        // The environment modifiers come after the presentation and so enclose it. The values
        // exist only inside this stack and not at the host's root, so the content gets them only
        // if the presentation passes on the environment of the place where it was attached.
        return ui::VStack({ui::Rectangle().fill(ui::Color::white) |
                           presentation(isPresented.binding(), style, nullptr, [s] { return ui::View(Content{s}); }) |
                           ui::environment<AccentNameKey>(*accentState) | ui::colorScheme(ui::ColorScheme::dark) |
                           environmentActionReferenceEnabled(true)});
    }
};

// The parameter picks the style: true for a popover, false for a sheet. Both have to pass the same
// checks.
class PresentationEnvironmentTests : public ::testing::TestWithParam<bool> {
protected:
    MainExecutor& main = MainExecutor::shared();
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Runs delayed work to its end while the clock is still virtual, so none of it is left for
        // the next test. The test body is over by then and its host is gone.
        main.advance(Duration::seconds(10));
        main.useRealClock();
    }
};

TEST_P(PresentationEnvironmentTests, PresentedContentSeesThePresentersValues) {
    const bool popover = GetParam();
    auto seen = std::make_shared<Seen>();
    auto accent = std::make_shared<std::optional<ui::Binding<std::string>>>();
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    PresentationStyle style = popover ? PresentationStyle(PresentationStyle::Popover{}) : PresentationStyle(PresentationStyle::Sheet{});
    ui::HeadlessHost::Options o;
    o.size = {400, 400};
    o.scale = 1;
    ui::HeadlessHost host(ui::View(Screen{seen, accent, shown, style}), o);
    (*shown)->set(true);
    host.update();
    // The sheet or popover lives in a host of its own, separate from the presenting one. Without
    // it the checks below would have nothing to look at, hence the ASSERT.
    auto presented = host.presentations().top();
    ASSERT_TRUE(presented);
    EXPECT_EQ(seen->accent, "teal");
    EXPECT_EQ(seen->scheme, ui::ColorScheme::dark);
    EXPECT_TRUE(seen->referencesEnabled);
    // The presented window's own presenter: what it presents opens over it.
    EXPECT_EQ(seen->presenter, presented->host().graph().environment().get<ui::PresentationPresenterKey>());
    // This value is deliberately not inherited: with the presenting host's presenter, a sheet
    // opened from this content would appear over the wrong window.
    EXPECT_NE(seen->presenter, host.graph().environment().get<ui::PresentationPresenterKey>());
    // Kept current while shown.
    (*accent)->set("plum");
    // Only the presenting host is updated; the new value has to reach the presented one by itself.
    host.update();
    EXPECT_EQ(seen->accent, "plum");
    // Painted on the inherited scheme's window background.
    const auto pixel = presented->host().render()->pixelAt({2, 2});
    const auto dark = ui::Color::windowBackground.resolve(ui::ColorScheme::dark);
    EXPECT_NEAR(pixel.red, dark.red, 0.02);
}

INSTANTIATE_TEST_SUITE_P(SheetAndPopover, PresentationEnvironmentTests, ::testing::Bool());

}  // namespace presentation_environment_tests
