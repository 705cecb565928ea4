// What a screen reader finds, read from the accessibility bus by another
// process: a sheet is a dialog and the confirmation dialog an alert, each
// named by its title and holding its controls once; every control a user
// can press on every gallery page has a name, and nothing hidden is read.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GalleryPages.h"
#include "nvk/BannerView.h"
#include "nvk/PresentationModifier.h"
#include "nvk/StandardConfirmationDialog.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/PresentedHost.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/Text.h"

namespace screen_reader_window_tests {

namespace ui = nvk::ui;
using nvk::test::readBus;

std::shared_ptr<ui::GtkHost> showWindow(ui::View content, ui::Size size = {520, 400}) {
    ui::GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ui::ColorScheme::light;
    options.size = size;
    auto host = ui::GtkHost::make(std::move(content), options);
    host->show(true);
    if (!ui::runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    return host;
}

std::vector<std::string> linesOf(const std::string& tree) {
    std::vector<std::string> lines;
    std::istringstream in(tree);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        columns.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return columns;
        from = tab + 1;
    }
}

int count(const std::string& tree, const std::string& role, const std::string& title) {
    int n = 0;
    for (const auto& line : linesOf(tree))
        if (line.starts_with(role + "\t" + title + "\t")) ++n;
    return n;
}

// A parent whose flag presents a sheet of Cancel and Save (titled by
// presentationTitle, by its navigation title alone, or not at all), or the
// design system's confirmation dialog.
enum class Shown { titledSheet, navigationTitledSheet, untitledSheet, confirmation };
struct Presenter {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    Shown kind;
    ui::View body(ui::ViewContext& ctx) const {
        auto flag = ctx.state(false);
        *shown = flag.binding();
        ui::View content = ui::Text("Documents") | ui::frame(360, 240);
        if (kind == Shown::confirmation) {
            using Style = nvk::StandardConfirmationDialogAction::Style;
            return nvk::standardConfirmationDialog(std::move(content), flag.binding(), "Delete the report?",
                                                   "The report and its versions are removed.",
                                                   {{"Cancel", Style::cancel, true, nullptr}, {"Delete", Style::primary, true, nullptr}});
        }
        return std::move(content) |
               nvk::presentation(flag.binding(), nvk::PresentationStyle::defaultSheet(), nullptr, [kind = kind] {
                   ui::View sheet = ui::VStack({ui::Text("Where the export goes"), ui::Spacer(),
                                                ui::HStack({ui::Spacer(), ui::Button("Cancel", [] {}), ui::Button("Save", [] {})})}) |
                                    ui::padding(20);
                   if (kind == Shown::untitledSheet) return sheet;
                   sheet = std::move(sheet) | ui::navigationTitle("Export options");
                   if (kind == Shown::titledSheet) sheet = std::move(sheet) | ui::presentationTitle("Export settings");
                   return sheet;
               });
    }
};

TEST(ScreenReaderWindowTests, ASheetIsADialogAndAConfirmationAnAlertNamedByTitleHoldingTheirControlsOnce) {
    if (!ui::initializeGtk() || !nvk::test::busReaderAvailable()) GTEST_SKIP() << "no display, session bus or reader";
    ui::MainExecutorGLibSource::install();
    struct Case {
        Shown kind;
        const char* window;  // the window's line, as far as its name
        std::vector<std::string> buttons;
        std::vector<std::string> texts;
    };
    // presentationTitle wins over the navigation title, which names a
    // sheet without one; a sheet with neither stays unnamed.
    const std::vector<Case> cases{
        {Shown::titledSheet, "AXWindow/dialog\tExport settings\t", {"Cancel", "Save"}, {"Where the export goes"}},
        {Shown::navigationTitledSheet, "AXWindow/dialog\tExport options\t", {"Cancel", "Save"}, {"Where the export goes"}},
        {Shown::untitledSheet, "AXWindow/dialog\t\t", {"Cancel", "Save"}, {"Where the export goes"}},
        {Shown::confirmation, "AXWindow/alert\tDelete the report?\t", {"Cancel", "Delete"},
         {"Delete the report?", "The report and its versions are removed."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
        auto host = showWindow(Presenter{shown, c.kind}, {360, 240});
        ASSERT_TRUE(host && *shown);
        (*shown)->set(true);
        auto sheet = nvk::test::presentedHost(
            *host, [](ui::GtkHost& s) { return s.framesDrawn() > 0 && gtk_widget_get_mapped(s.drawingArea()); });
        ASSERT_TRUE(sheet);
        const std::string tree = readBus({"until", c.window});
        EXPECT_NE(tree.find(c.window), std::string::npos) << tree;
        // The sheet's controls once: no stand-in copy of them anywhere.
        for (const auto& b : c.buttons) EXPECT_EQ(count(tree, "AXButton", b), 1) << b << "\n" << tree;
        for (const auto& t : c.texts) EXPECT_EQ(count(tree, "AXStaticText", t), 1) << t << "\n" << tree;
        (*shown)->set(false);
        EXPECT_TRUE(ui::runMainLoopUntil([&] { return host->presentations().openHosts().empty(); }, 5));
        host->close();
    }
}

// A banner with a tap action is a button a reader presses, and its Close
// is a button of its own beside it that dismisses the banner.
TEST(ScreenReaderWindowTests, APressableBannersCloseIsAButtonOfItsOwn) {
    if (!ui::initializeGtk() || !nvk::test::busReaderAvailable()) GTEST_SKIP() << "no display, session bus or reader";
    ui::MainExecutorGLibSource::install();
    auto taps = std::make_shared<int>(0);
    auto dismissals = std::make_shared<std::vector<nvk::BannerView::DismissSource>>();
    nvk::BannerConfiguration config;
    config.id = "update";
    config.title = "Update ready";
    config.subtitle = "Restart to finish";
    config.closeableStyle = nvk::CloseableStyle::trailingButton;
    config.analyticsName = "update";
    config.tapAction = nvk::BannerConfiguration::Action::custom([taps] { ++*taps; });
    auto host = showWindow(ui::View(nvk::BannerView{nvk::BannerStyle::info(config),
                                                    [dismissals](nvk::BannerView::DismissSource s) { dismissals->push_back(s); }}) |
                               ui::padding(20),
                           {420, 160});
    ASSERT_TRUE(host);
    const std::string tree = readBus({"until", "AXButton\tClose\t"});
    EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXButton", "Update ready Restart to finish"), "pressable")) << tree;
    EXPECT_TRUE(nvk::test::has(nvk::test::statesOf(tree, "AXButton", "Close"), "pressable")) << tree;
    EXPECT_NE(readBus({"press", "Close"}).find("\npressed"), std::string::npos);
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return !dismissals->empty(); }, 10));
    EXPECT_EQ(*dismissals, std::vector<nvk::BannerView::DismissSource>{nvk::BannerView::DismissSource::userDismiss});
    EXPECT_EQ(*taps, 0);
    EXPECT_NE(readBus({"press", "Update ready Restart to finish"}).find("\npressed"), std::string::npos);
    EXPECT_TRUE(ui::runMainLoopUntil([&] { return *taps == 1; }, 10));
    host->close();
}

// Roles a user presses: buttons and toggles (AT-SPI's push and toggle
// buttons), checkboxes, tabs and radio buttons; links and anything else
// with an action show as pressable.
bool isPressable(const std::vector<std::string>& columns) {
    static const std::set<std::string> roles{"AXButton", "AXCheckBox", "AXRadioButton"};
    if (columns.size() < 4 || columns[0].starts_with("AXWindow")) return false;
    if (roles.contains(columns[0])) return true;
    const std::string& states = columns[3];
    return nvk::test::has(states, "pressable") && !nvk::test::has(states, "editable");
}

TEST(ScreenReaderWindowTests, EveryPressableControlOnEveryGalleryPageIsNamedAndNothingHiddenIsRead) {
    if (!ui::initializeGtk() || !nvk::test::busReaderAvailable()) GTEST_SKIP() << "no display, session bus or reader";
    ui::MainExecutorGLibSource::install();
    int pressables = 0;
    // Every page, and the gallery's own window with its page picker.
    auto pages = nvk::gallery::galleryPages();
    pages.push_back({"browser", "Gallery", [] { return nvk::gallery::galleryBrowser(); }});
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        auto host = showWindow(page.make(), {nvk::gallery::kPageWidth, nvk::gallery::kPageHeight});
        ASSERT_TRUE(host);
        // Labels only hidden elements carry: no shown element reads the same.
        std::set<std::string> shownLabels, hiddenLabels;
        for (const auto& e : host->graph().accessibilityElements(true))
            (e.isHidden ? hiddenLabels : shownLabels).insert(e.label);
        // Pages without a button too: the window is enough.
        const std::string tree = readBus({"until", "AXWindow/"});
        ASSERT_NE(tree.find("AXWindow/"), std::string::npos) << tree;
        for (const auto& line : linesOf(tree)) {
            const auto columns = columnsOf(line);
            if (!isPressable(columns)) continue;
            ++pressables;
            EXPECT_FALSE(columns[1].empty()) << "a nameless " << columns[0] << ": " << line;
        }
        for (const auto& label : hiddenLabels) {
            if (label.empty() || shownLabels.contains(label)) continue;
            EXPECT_EQ(tree.find("\t" + label + "\t"), std::string::npos) << "hidden, yet read: " << label;
        }
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
    EXPECT_GT(pressables, 50) << "the pages' controls are read";
}

}  // namespace screen_reader_window_tests
