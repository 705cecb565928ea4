// Settings rows, sections and styles; the theme colour selector; the
// circular progress style and the percent bar.

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/MainExecutor.h"
#include "nvk/ProgressStyles.h"
#include "nvk/SettingsCell.h"
#include "nvk/SettingsStyles.h"
#include "nvk/ThemeColorSelectorPart.h"
#include "nvk/View+ShineWhileLoading.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/ImageRenderer.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Text.h"

#include "StyleguideViewTest.h"

namespace nvk::settings_and_progress_tests {

using ui::View;

// At scale 1 a point is one pixel, so positions given in points can be passed to pixelAt as they
// are.
ui::HeadlessHost::Options at(double w, double h) { return {.size = {w, h}, .scale = 1, .background = ui::Color::white}; }

// Returns the first element whose label matches in full. A combined row reading "Storage, 12 GB"
// is therefore not found by "Storage"; part() is the lookup for that.
std::optional<ui::AccessibilityElement> labelled(ui::HeadlessHost& host, const std::string& label) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == label) return e;
    return std::nullopt;
}

// The element each view would make on its own, before any enclosing view
// combines them: where the parts of a combined row sit.
void ownElements(const ui::Node& node, std::vector<ui::AccessibilityElement>& out) {
    // A node's own element goes in before those of its children, so the list runs from the outside
    // in and part() prefers an outer match.
    if (auto e = node.desc->accessibilityElement(node)) out.push_back(std::move(*e));
    for (const auto& c : node.children) ownElements(*c, out);
}
// Finds one piece of a combined row by role and label. An empty label accepts the first element
// with the role, which suits a spinner whose label is of no interest. The host must have been
// updated first, because the search walks the built tree from its root.
std::optional<ui::AccessibilityElement> part(ui::HeadlessHost& host, const std::string& label,
                                             ui::AccessibilityRole role = ui::AccessibilityRole::staticText) {
    std::vector<ui::AccessibilityElement> all;
    ownElements(*host.graph().root(), all);
    for (auto& e : all)
        if (e.role == role && (label.empty() || e.label == label)) return e;
    return std::nullopt;
}

class SettingsTests : public test_support::StyleguideViewTest {
protected:
    // Fixes the width at 300 and lets the host shrink to its content, so the returned height is
    // the one the view asks for and not the 200 points offered.
    static double height(View v) {
        ui::HeadlessHost host(std::move(v) | ui::frame(ui::FrameSize{.width = 300}),
                              {.size = {300, 200}, .sizeToFit = true, .scale = 1});
        host.update();
        return host.size().height;
    }
};

TEST_F(SettingsTests, AnEmptySubtitleAddsNoLineAndNoGap) {
    const double none = height(SettingsCell::imageValue(std::nullopt, std::string("Title"), "Value", false));
    // An empty string goes through the factory that takes a subtitle, while the line above uses
    // the one without. Equal heights show that "" is treated as no subtitle at all.
    const double empty = height(SettingsCell::image(std::nullopt, std::string("Title"), "", false, ui::Text("Value")));
    const double some = height(SettingsCell::image(std::nullopt, std::string("Title"), "Sub", false, ui::Text("Value")));
    EXPECT_EQ(none, empty);
    // More than 4 points of growth means a line of text was added and not merely a gap.
    EXPECT_GT(some, none + 4);
}

TEST_F(SettingsTests, WhileLoadingTheAccessoryKeepsItsPlaceUnderASpinner) {
    // Both states go through the same position checks, so the row may not shift when loading
    // starts or ends.
    for (bool loading : {false, true}) {
        ui::HeadlessHost host(View(SettingsCell::systemImage(std::optional<std::string>("checkmark"), std::string("Storage"),
                                                             "", loading, ui::Text("12 GB"))),
                              at(300, 40));
        host.update();
        // The row reads its value only while it shows.
        auto elements = host.graph().accessibilityElements(false);
        ASSERT_EQ(elements.size(), 1u) << loading;
        EXPECT_EQ(elements[0].label, loading ? "Storage" : "Storage, 12 GB");
        // The empty label matches a progress indicator whatever it is called; there must be one
        // exactly when the row is loading.
        EXPECT_EQ(part(host, "", ui::AccessibilityRole::progressIndicator).has_value(), loading);
        // Same place either way: the hidden accessory still takes its space.
        auto value = part(host, "12 GB");
        // While loading, the value is gone from the row's label but still has an element of its
        // own in the tree. That is why part() finds it in both passes and its frame can be
        // compared.
        ASSERT_TRUE(value) << loading;
        EXPECT_NEAR(value->frame.maxX(), 300, 1) << loading;
        auto title = part(host, "Storage");
        ASSERT_TRUE(title);
        // The 24-point icon column and an 8-point gap put the title at 32.
        EXPECT_NEAR(title->frame.minX(), 24 + 8, 1) << "after the 24-point icon column";
    }
}

TEST_F(SettingsTests, InAListTheSeparatorStartsUnderTheTitle) {
    ui::HeadlessHost host(ui::List({ui::ListSection{
                              .rows = ui::rows({View(SettingsCell::systemImageValue(std::optional<std::string>("folder"),
                                                                                    ui::Text("Storage"), "12 GB", false)),
                                                ui::Text("Next")})}}),
                          at(300, 200));
    host.update();
    std::vector<ui::Rect> lines;
    // The separator is recognised by its shape: a filled path no more than half a point high.
    // Backgrounds and other taller fills are passed over.
    for (const auto& item : host.graph().render().flattened())
        if (auto* f = std::get_if<ui::draw::FillPath>(&item); f && f->path.boundingRect().height() <= 0.5)
            lines.push_back(f->path.boundingRect());
    // Two rows share a single separator between them, so a second line would mean one was also
    // drawn at an outer edge.
    ASSERT_EQ(lines.size(), 1u);
    // The row merges its texts into one element, so the title's own frame has to come from part().
    auto title = part(host, "Storage");
    ASSERT_TRUE(title);
    EXPECT_NEAR(lines[0].minX(), title->frame.minX(), 1) << "under the title, not the icon";
    EXPECT_NEAR(lines[0].maxX(), 300, 1);
}

TEST_F(SettingsTests, ACellIsOneElementReadingTitleValueAndSubtitle) {
    struct Case {
        const char* name;
        SettingsCell cell;
        std::string label;
        ui::AccessibilityRole role;
    };
    // The expected labels fix the reading order as title, accessory, subtitle, even though the
    // subtitle sits under the title on screen. The icon adds nothing to the label. A button as
    // accessory gives the whole row its role, and a loading row turns into a group that leaves out
    // the value.
    const std::vector<Case> cases = {
        {"title and value, the icon unread",
         SettingsCell::systemImageValue(std::optional<std::string>("folder"), ui::Text("Storage"), "12 GB", false),
         "Storage, 12 GB", ui::AccessibilityRole::staticText},
        {"with a subtitle", SettingsCell::systemImage(std::optional<std::string>("folder"), std::string("Storage"),
                                                      "Photos and videos", false, ui::Text("12 GB")),
         "Storage, 12 GB, Photos and videos", ui::AccessibilityRole::staticText},
        {"a control as accessory",
         SettingsCell::image(std::nullopt, std::string("Backups"), "", false, ui::Button("Run now", [] {})),
         "Backups, Run now", ui::AccessibilityRole::button},
        {"loading: the spinner, not the value",
         SettingsCell::imageValue(std::nullopt, std::string("Plan"), "Pro", true), "Plan",
         ui::AccessibilityRole::group},
    };
    for (const auto& c : cases) {
        ui::HeadlessHost host(View(c.cell), at(300, 80));
        host.update();
        auto elements = host.graph().accessibilityElements(false);
        ASSERT_EQ(elements.size(), 1u) << c.name;
        EXPECT_EQ(elements[0].label, c.label) << c.name;
        EXPECT_EQ(elements[0].role, c.role) << c.name;
        // The merged element must span the full 300 points, so that it stands for the row and not
        // just for one of its texts.
        EXPECT_NEAR(elements[0].frame.width(), 300, 1) << c.name << ": the whole row";
    }
}

// The same children are laid out under two platform versions. From 15 on, each child after the
// first gets the subtitle style; on 14 only the second does, and a third keeps the font around it.
// Sizes are judged by element height, as the test has no direct view of the font.
TEST_F(SettingsTests, TheTitleBuilderStylesTheFirstChildAsTitleAndTheRestAsSubtitle) {
    struct Case {
        int version;
        std::vector<std::string> children;
        // Whether each child is drawn in the subtitle's smaller type.
        std::vector<bool> small;
    };
    // The first case has no children and makes no assertions in the loop; it covers building and
    // updating the view from an empty group.
    const std::vector<Case> cases{{15, {}, {}},
                                  {15, {"A"}, {false}},
                                  {15, {"A", "B"}, {false, true}},
                                  {15, {"A", "B", "C"}, {false, true, true}},
                                  {14, {"A", "B", "C"}, {false, true, false}}};
    for (const auto& c : cases) {
        // Declared before the host so that the version is still in force when the host is updated
        // and when it is destroyed.
        ui::ScopedPlatformVersion version({c.version, 0, 0});
        std::vector<View> texts;
        for (const auto& t : c.children) texts.push_back(ui::Text(t));
        // The 30-point font around the builder makes a missing style visible: an unstyled child
        // comes out at least 30 points high, a styled one lower.
        ui::HeadlessHost host(ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 4},
                                         {SettingsCellTitleBuilder{ui::Group(texts)}}) |
                                  ui::font(ui::Font::system(30)),
                              at(300, 300));
        host.update();
        for (std::size_t i = 0; i < c.children.size(); ++i) {
            auto e = labelled(host, c.children[i]);
            ASSERT_TRUE(e) << c.children[i];
            // The body and subheadline styles are far below the 30 points
            // the surroundings ask for; the unstyled third child keeps them.
            const bool styled = !(c.version < 15 && i >= 2);
            EXPECT_EQ(e->frame.height() < 30, styled) << c.version << " " << c.children[i];
            if (styled) {
                // The first child is the yardstick for the others. Compared with itself it is not
                // smaller, which agrees with its false entry in the table.
                auto first = labelled(host, c.children[0]);
                EXPECT_EQ(e->frame.height() < first->frame.height(), c.small[i]) << c.version << " " << c.children[i];
            }
        }
    }
}

// A label title written as a view of its own, resolved through its body.
struct TwoLineTitle {
    // The two texts sit one level down, behind a body, so the label style has to resolve this view
    // before it can tell title from subtitle.
    View body() const { return ui::Group({ui::Text("Wi-Fi"), ui::Text("Connected")}); }
};

TEST_F(SettingsTests, ALabelTitledWithTwoTextsShowsASubtitleUnderItsTitle) {
    // A bare group and a view whose body is that group must give the same layout, so both run
    // through identical checks.
    for (const View& labelTitle : {ui::Group({ui::Text("Wi-Fi"), ui::Text("Connected")}), View(TwoLineTitle{})}) {
        // The flexible frame fills the host and pins the label to the leading edge. Without it the
        // label could sit centred, and the fixed x of the title would not hold.
        ui::HeadlessHost host(ui::Label(labelTitle, ui::Image("wifi")) | ui::labelStyle(SettingsLabelStyle{}) |
                                  ui::font(ui::Font::system(30)) | ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity,
                                                                                               .alignment = ui::Alignment::leading}),
                              at(300, 100));
        host.update();
        auto title = labelled(host, "Wi-Fi");
        auto sub = labelled(host, "Connected");
        ASSERT_TRUE(title && sub);
        // Both styles replace the 30 points around the label; the subtitle's is the smaller.
        EXPECT_LT(title->frame.height(), 30);
        EXPECT_LT(sub->frame.height(), title->frame.height());
        // The icon column of 24 points plus a gap of 12 gives 36. The gap is wider here than the 8
        // points in a settings cell.
        EXPECT_NEAR(title->frame.minX(), 24 + 12, 1) << "after the icon column";
        EXPECT_NEAR(sub->frame.minX(), title->frame.minX(), 1) << "under the title";
        // The subtitle begins 4 points below the bottom of the title.
        EXPECT_NEAR(sub->frame.minY(), title->frame.maxY() + 4, 1);
    }
}

TEST_F(SettingsTests, ACellsSubtitleStartsUnderItsTitle) {
    // Runs once with an icon and once without. The subtitle is compared with the title's own
    // position, so the check holds whether or not an icon column pushes both texts in.
    for (auto icon : {std::optional<std::string>("folder"), std::optional<std::string>()}) {
        ui::HeadlessHost host(View(SettingsCell::systemImage(icon, std::string("Storage"), "Photos and videos", false,
                                                             ui::Text("12 GB"))),
                              at(300, 80));
        host.update();
        auto title = part(host, "Storage");
        auto sub = part(host, "Photos and videos");
        ASSERT_TRUE(title && sub);
        EXPECT_NEAR(sub->frame.minX(), title->frame.minX(), 1) << icon.has_value();
        EXPECT_GT(sub->frame.minY(), title->frame.maxY()) << icon.has_value();
    }
}

TEST_F(SettingsTests, ALabeledContentShowsASpinnerForItsValueWhileLoading) {
    for (bool loading : {false, true}) {
        // Loading reaches this style through the environment, not through a parameter as in the
        // cells, so the key has to be set outside the styled content.
        ui::HeadlessHost host(ui::LabeledContent(ui::Text("Plan"), ui::Text("Pro")) |
                                  ui::labeledContentStyle(SettingsLabeledContentStyle{}) |
                                  ui::environment<IsLoadingKey>(loading),
                              at(300, 40));
        host.update();
        // The value must have no element while loading, whereas the name in the next check must be
        // there in both passes.
        EXPECT_EQ(labelled(host, "Pro").has_value(), !loading);
        EXPECT_TRUE(labelled(host, "Plan"));
    }
}

TEST_F(SettingsTests, ALoadingToggleCannotBeSwitchedAndHidesItsSwitch) {
    for (bool loading : {false, true}) {
        // Shared because both closures of the binding hold it; the test reads the same bool after
        // the tap.
        auto on = std::make_shared<bool>(false);
        ui::Binding<bool> binding([on] { return *on; }, [on](bool v) { *on = v; });
        ui::HeadlessHost host(ui::Toggle(ui::Text("Sync"), binding) | ui::toggleStyle(SettingsLoadableToggleStyle(loading)),
                              at(300, 40));
        host.update();
        // The switch sits at the trailing edge.
        host.click(ui::Point{292, 20});
        host.update();
        // The bool starts false. A tap that gets through makes it true, and one on a loading
        // toggle leaves it false, so the result is the opposite of loading.
        EXPECT_EQ(*on, !loading) << loading;
        EXPECT_TRUE(labelled(host, "Sync")) << "the label stays";
    }
}

TEST_F(SettingsTests, ASectionWithoutTitleOrFooterShowsOnlyItsRows) {
    // With neither title nor footer given, the section has only the row to show; the second
    // section has both and serves as the contrast.
    auto bare = SettingsSection::make(std::nullopt, std::optional<std::string>(), ui::Text("Row"));
    auto full = SettingsSection::make(std::optional<std::string>("Account"), std::optional<std::string>("Footnote"),
                                      ui::Text("Row"));
    ui::HeadlessHost a(View(bare), at(300, 200)), b(View(full), at(300, 200));
    a.update();
    b.update();
    EXPECT_FALSE(labelled(a, "Account"));
    auto footer = labelled(b, "Footnote");
    // The footer has to exist before its frame is read, since an empty optional has none.
    ASSERT_TRUE(footer);
    EXPECT_NEAR(footer->frame.minX(), 10, 0.5) << "10 points in from the leading edge";
}

// MARK: - Theme selector

TEST_F(SettingsTests, ThemeEntriesReadTheirEnglishNames) {
    const std::vector<std::string> expected{"Default", "Orange", "Yellow", "Green", "Blue", "Pink", "Purple", "Black"};
    // Names and themes are paired by index. A theme added to the constant, or moved within it,
    // needs the same change in the expected list.
    for (std::size_t i = 0; i < kAllKnownThemeColorSettings.size(); ++i)
        EXPECT_EQ(themeColorEntryName(kAllKnownThemeColorSettings[i]), expected[i]);
}

// Walks the part through first loading, a loaded but absent value, and a failure, with a new host
// for each. The part only displays the state it is handed: a choice goes out through the callback,
// and the selection changes when the owner passes in a new state.
TEST_F(SettingsTests, TheSelectorFollowsTheRequestState) {
    using State = RequestState<std::optional<KnownThemeColorSetting>, ErrorPtr>;
    // A list instead of a single value, so that a choice reported twice would show up as two
    // entries.
    auto chosen = std::make_shared<std::vector<KnownThemeColorSetting>>();
    auto refreshes = std::make_shared<int>(0);
    // Each state gets a new part, but the callbacks share the same two records, so their counts
    // run across the whole test.
    auto make = [&](State state) {
        return ThemeColorSelectorPart{std::move(state), [chosen](KnownThemeColorSetting s) { chosen->push_back(s); },
                                      [refreshes] { ++*refreshes; },
                                      {KnownThemeColorSetting::default_, KnownThemeColorSetting::green,
                                       KnownThemeColorSetting::blue}};
    };
    // Loading the first time: no picker yet.
    ui::HeadlessHost loading(View(make(State::loading(State::Loading::first()))), at(360, 120));
    loading.update();
    EXPECT_FALSE(labelled(loading, "Accent color"));

    // Loaded as absent: the default theme is selected; a choice reports once
    // and does not move the selection by itself.
    ui::HeadlessHost loaded(View(make(State::fromValue(std::nullopt))), at(360, 120));
    loaded.update();
    EXPECT_TRUE(labelled(loaded, "Accent color"));
    EXPECT_TRUE(labelled(loaded, "Default") || loaded.menus().outline().empty());
    // The picker is taken to be the last element in reading order. An element placed after it in
    // the part would receive the click below instead.
    auto pickerFrame = loaded.graph().accessibilityElements().back().frame;
    loaded.click(pickerFrame.center());
    ASSERT_TRUE(loaded.menus().choose("Green"));
    loaded.update();
    // Exactly one entry: opening the menu reports nothing, and choosing reports once.
    EXPECT_EQ(*chosen, std::vector<KnownThemeColorSetting>{KnownThemeColorSetting::green});
    // The picker is named by its row and still shows the default.
    bool picker = false;
    // Green was chosen, yet the value still reads "Default", because the state handed in was not
    // replaced.
    for (const auto& e : loaded.graph().accessibilityElements())
        picker = picker || (e.role == ui::AccessibilityRole::button && e.label == "Accent color" && e.value == "Default");
    EXPECT_TRUE(picker);

    // A failure offers retry, which refreshes the settings.
    ui::HeadlessHost failed(View(make(State::fromError(std::make_shared<Error>("Test", 1, "Offline")))), at(360, 300));
    failed.update();
    auto retry = labelled(failed, "Retry");
    ASSERT_TRUE(retry);
    failed.click(retry->frame.center());
    // Counts one refresh for one tap, which also shows that merely displaying the failure does not
    // start one.
    EXPECT_EQ(*refreshes, 1);
}

TEST_F(SettingsTests, EachEntryShowsACircleInItsThemesPickerColourFromFifteenOn) {
    using State = RequestState<std::optional<KnownThemeColorSetting>, ErrorPtr>;
    const std::vector<KnownThemeColorSetting> themes{KnownThemeColorSetting::default_, KnownThemeColorSetting::orange,
                                                     KnownThemeColorSetting::blue, KnownThemeColorSetting::black};
    // Channels may differ by up to 0.02 to allow for rounding in drawing. The alpha test demands a
    // nearly opaque pixel, so a half-covered edge does not pass as the circle.
    auto near = [](ui::RGBA a, ui::RGBA b) {
        return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02 &&
               a.alpha > 0.98;
    };
    // The centre of an entry's image, drawn at 24 points.
    auto centre = [](const View& image) {
        // The image is sized by the font, so at 24 points its middle lies at (12, 12).
        auto bitmap = ui::ImageRenderer(image | ui::font(ui::Font::system(24))).render();
        return bitmap ? bitmap->pixelAt({12, 12}) : ui::RGBA{};
    };
    ui::HeadlessHost host(View(ThemeColorSelectorPart{State::fromValue(KnownThemeColorSetting::orange), [](KnownThemeColorSetting) {},
                                                      [] {}, themes}),
                          at(360, 120));
    host.update();
    std::optional<ui::AccessibilityElement> picker;
    for (const auto& e : host.graph().accessibilityElements())
        if (e.role == ui::AccessibilityRole::button && e.label == "Accent color") picker = e;
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->value, "Orange") << "a reader hears the name, not the swatch";
    // The picker's label shows the chosen theme's circle before its name.
    const ui::RGBA orange = pickerColor(KnownThemeColorSetting::orange).resolve(ui::ColorScheme::light);
    auto shown = host.render();
    bool circle = false;
    // The circle's x depends on how wide the name is set, so the picker's middle line is scanned
    // point by point until the colour turns up.
    for (double x = picker->frame.minX(); x < picker->frame.maxX(); x += 1)
        circle = circle || near(shown->pixelAt({x, picker->frame.midY()}), orange);
    EXPECT_TRUE(circle);
    // Each row carries its theme's circle.
    host.click(picker->frame.center());
    ASSERT_TRUE(host.menus().isOpen());
    // This refers into the open menu, so the loop over the items has to finish before the menu is
    // dismissed.
    const auto& items = host.menus().current()->items;
    // The menu offers just the themes passed to the part, in the same order, which lets the loop
    // pair them by index.
    ASSERT_EQ(items.size(), themes.size());
    for (std::size_t i = 0; i < themes.size(); ++i) {
        EXPECT_EQ(items[i].title, themeColorEntryName(themes[i]));
        EXPECT_TRUE(near(centre(items[i].image), pickerColor(themes[i]).resolve(ui::ColorScheme::light))) << items[i].title;
    }
    host.menus().dismiss();

    // Before 15 the entries have no image.
    ui::ScopedPlatformVersion fourteen({14, 7, 0});
    for (auto theme : themes) EXPECT_TRUE(themeColorSwatch(theme).isEmpty());
}

// MARK: - Progress

TEST(PercentTextTests, ThePercentLabelFollowsTheLocaleAndIsNotClamped) {
    // The value is a fraction, so 0.42 reads as 42%. Values outside 0 to 1 are kept: 1.5 gives
    // 150% and -0.1 gives -10%, although the bar itself stops at its ends.
    struct Case {
        double value;
        std::string locale;
        std::string expected;
    };
    // German puts a no-break space before the percent sign. It is written as an escape because it
    // looks just like an ordinary space in the source.
    const std::vector<Case> cases{{0.42, "en_US", "42% full"},       {0.5, "en_US", "50% full"},
                                  {1.5, "en_US", "150% full"},       {-0.1, "en_US", "-10% full"},
                                  {0.42, "de_DE", "42\u00a0% full"}, {1.5, "de_DE", "150\u00a0% full"}};
    for (const auto& c : cases)
        EXPECT_EQ(PercentProgressBar::labelString(c.value, c.locale), c.expected) << c.value << " " << c.locale;
}

class ProgressStyleTests : public SettingsTests {
protected:
    static constexpr ui::RGBA kRed{1, 0, 0, 1};
    static constexpr ui::RGBA kBlue{0, 0, 1, 1};
    // The wide tolerance of 0.1 forgives blending at the edge of a stroke, and still keeps red,
    // blue and white well apart. Alpha is not compared.
    static bool near(const ui::RGBA& a, const ui::RGBA& b) {
        return std::abs(a.red - b.red) < 0.1 && std::abs(a.green - b.green) < 0.1 && std::abs(a.blue - b.blue) < 0.1;
    }
};

TEST_F(ProgressStyleTests, TheRingFillsClockwiseFromTheTopClampedToAFullTurn) {
    NorvIKCircularProgressStyle style;
    // The ring is as large as the host, so its stroke runs along the edges of the bitmap and the
    // probe points can be fixed.
    style.size = 40;
    style.determinateFill = ui::Color(kRed);
    style.determinateBackground = ui::Color(kBlue);
    struct Case {
        double fraction;
        bool top, right, left;  // filled at 12, 3 and 9 o'clock
    };
    // A fraction of 0.2 is 72 degrees, which covers the top but stops short of 3 o'clock at 90. At
    // 0.5 the arc reaches 180 degrees, past the right but not the left. Values of -1 and 1.5 must
    // look like 0 and 1.
    for (const auto& c : std::vector<Case>{{0, false, false, false},
                                           {-1, false, false, false},
                                           {0.5, true, true, false},
                                           {0.2, true, false, false},
                                           {1, true, true, true},
                                           {1.5, true, true, true}}) {
        ui::HeadlessHost host(ui::ProgressView(c.fraction) | ui::progressViewStyle(style), at(40, 40));
        auto bitmap = host.render();
        // The stroke's middle, 2 points in from the frame.
        const ui::Point top{21, 2}, right{38, 20}, left{2, 20};
        auto filled = [&](ui::Point p) { return near(bitmap->pixelAt(p), kRed); };
        EXPECT_EQ(filled(top), c.top) << c.fraction;
        EXPECT_EQ(filled(right), c.right) << c.fraction;
        EXPECT_EQ(filled(left), c.left) << c.fraction;
        // Not being red is not enough for the unfilled part; it must show the background ring's
        // blue and not the white behind it.
        if (!c.left) {
            EXPECT_TRUE(near(bitmap->pixelAt(left), kBlue)) << c.fraction << ": the track shows";
        }
    }
}

TEST_F(ProgressStyleTests, TheSpinnerTurnsOncePerCycle) {
    NorvIKCircularProgressStyle style;
    style.size = 40;
    style.indeterminateColor = ui::Color(kRed);
    ui::HeadlessHost host(ui::ProgressView(std::nullopt) | ui::progressViewStyle(style), at(40, 40));
    // The clock adds up between calls: steps of 0.01, 0.2 and 0.6 sample at 0.01, 0.21 and 0.81
    // seconds. The second sample is thus a quarter turn after the first, and the third is a full
    // 0.8 seconds after it.
    auto pixelsAt = [&](double t) {
        host.advanceTime(t);
        auto b = host.render();
        // Four points at the top, right, bottom and left of the ring, so a moving arc changes at
        // least some of them.
        return std::vector<ui::RGBA>{b->pixelAt({20, 2}), b->pixelAt({38, 20}), b->pixelAt({20, 38}), b->pixelAt({2, 20})};
    };
    host.render();
    auto start = pixelsAt(0.01);
    auto quarter = pixelsAt(0.2);
    auto full = pixelsAt(0.6);
    double moved = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Green separates the arc from what lies behind it: it is 0 in pure red and 1 in white.
        moved += std::abs(start[i].green - quarter[i].green);
        EXPECT_NEAR(start[i].green, full[i].green, 0.1) << "one turn per 0.8 s";
    }
    // Without this, a spinner that stood still would pass, since its first and last samples would
    // match as well.
    EXPECT_GT(moved, 0.2) << "the arc turned";
}

TEST_F(ProgressStyleTests, ThePercentBarFillsItsShareOfTheTrack) {
    // One value inside the range and one beyond each end, so that the clamping of the fill is
    // covered too.
    for (double value : {0.5, 1.5, -0.2}) {
        auto bar = PercentProgressBar::bordered(static_cast<float>(value), ui::Color(kRed), ui::Color::white, 0, std::nullopt);
        bar.fillColor = ui::Color(kRed);
        ui::HeadlessHost host(View(bar) | ui::frame(208, 60), at(208, 60));
        auto bitmap = host.render();
        // The fill area is the track less 4 points on each side: 200 wide.
        const double filled = std::clamp(value, 0.0, 1.0) * 200;
        auto red = [&](double x) { return near(bitmap->pixelAt({x, 30}), kRed); };
        // An empty bar has no filled point to test, and a full bar, by the condition further down,
        // has no unfilled one. Each of the clamped values therefore gets just one of the two
        // checks.
        if (filled > 2) {
            EXPECT_TRUE(red(4 + filled - 2)) << value;
        }
        if (filled < 198) {
            EXPECT_FALSE(red(4 + filled + 2)) << value;
        }
    }
}

}  // namespace nvk::settings_and_progress_tests
