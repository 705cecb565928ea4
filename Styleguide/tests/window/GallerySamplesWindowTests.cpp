// The gallery's samples hold real state: pressed through the accessibility
// bus from another process or typed for real, each sample changes as its
// component does for a user, and the bus reads the change back.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GalleryPageWindow.h"
#include "GalleryPages.h"
#include "nvk/test/AccessibilityBus.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkHost.h"

namespace gallery_samples_window_tests {

namespace ui = nvk::ui;
using nvk::test::has;
using nvk::test::readBus;
using nvk::test::statesOf;

std::shared_ptr<ui::GtkHost> showPage(const std::string& name) { return nvk::gallery::test::showGalleryPage(name); }

bool pressed(const std::string& title) { return readBus({"press", title}).find("\npressed") != std::string::npos; }

// Reads the bus until `done` holds of it (at most twenty readings); whether it did.
bool busUntil(const std::function<bool(const std::string&)>& done, std::string& tree) {
    for (int i = 0; i < 20; ++i) {
        tree = readBus({"until", "\t"});
        if (done(tree)) return true;
        ui::runMainLoopUntil([] { return false; }, 0.2);
    }
    return false;
}

bool contains(const std::string& tree, const std::string& text) { return tree.find(text) != std::string::npos; }

std::optional<ui::AccessibilityElement> element(ui::GtkHost& host, const std::function<bool(const ui::AccessibilityElement&)>& match) {
    for (const auto& e : host.graph().accessibilityElements(false))
        if (match(e)) return e;
    return std::nullopt;
}

// Clicks the first (or last) shown element so labelled.
bool clickOn(ui::GtkHost& host, const std::string& label, bool last = false) {
    std::optional<ui::Rect> frame;
    for (const auto& e : host.graph().accessibilityElements(false))
        if (e.label == label && (!frame || last)) frame = e.frame;
    return frame && nvk::test::pointAt(host.drawingArea(), frame->center(), {"click", "1"});
}

struct Sample {
    const char* page;
    const char* what;
    // Acts on the shown page (presses through the bus, types); false when it could not.
    std::function<bool(ui::GtkHost&)> act;
    // The change, read from the bus.
    std::function<bool(const std::string&)> changed;
};

TEST(GallerySamplesWindowTests, EverySampleChangesAsItsComponentDoes) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or no reader";
    ui::MainExecutorGLibSource::install();
    const std::vector<Sample> samples{
        {"search-settings", "a settings toggle flips",
         [](ui::GtkHost& host) {
             // Its switch, at the row's trailing end.
             auto row = element(host, [](const auto& e) { return e.label == "Sync history"; });
             return row && nvk::test::pointAt(host.drawingArea(), {row->frame.maxX() - 12, row->frame.center().y}, {"click", "1"});
         },
         [](const std::string& t) {
             const auto s = statesOf(t, "AXCheckBox", "Sync history");
             return s != "absent" && !has(s, "checked");
         }},
        {"search-settings", "typing reaches the empty search bar's query",
         [](ui::GtkHost& host) {
             auto field = element(host, [](const auto& e) { return e.isSearchField && e.value.empty(); });
             if (!field || !nvk::test::pointAt(host.drawingArea(), field->frame.center(), {"click", "1"})) return false;
             ui::runMainLoopUntil([] { return false; }, 0.3);
             // The query is the graph's: what the bus reads of a field while
             // it edits is the text input layer's.
             return nvk::test::xdotool({"type", "--delay", "60", "notes"}) && ui::runMainLoopUntil([&] {
                        return element(host, [](const auto& e) { return e.isSearchField && e.value == "notes"; }).has_value();
                    }, 10);
         },
         // Checked in the graph above; the field on the bus is the text layer's.
         [](const std::string& t) { return contains(t, "AXTextField"); }},
        {"search-settings", "Cancel empties the typed search bar", [](ui::GtkHost&) { return pressed("Cancel"); },
         [](const std::string& t) { return !contains(t, "quarterly report"); }},
        {"tabs-buttons", "a segmented bar keeps the chosen tab", [](ui::GtkHost& host) { return clickOn(host, "Groups", true); },
         [](const std::string& t) { return has(statesOf(t, "AXRadioButton", "Groups"), "selected"); }},
        {"tabs-buttons", "an async button goes busy, then idle",
         [](ui::GtkHost& host) {
             // Busy for a moment only: the graph is sampled all along, as
             // the press itself and a reading of the bus can outlast it on
             // a loaded machine.
             struct Watch {
                 ui::GtkHost* host;
                 bool sawBusy = false;
             } watch{&host};
             const guint sampler = g_timeout_add(
                 5,
                 [](gpointer data) -> gboolean {
                     auto* w = static_cast<Watch*>(data);
                     w->sawBusy = w->sawBusy || element(*w->host, [](const auto& e) {
                                                    return e.label == "Saving" && !e.isEnabled;
                                                }).has_value();
                     return G_SOURCE_CONTINUE;
                 },
                 &watch);
             const bool ok = pressed("Saving") && ui::runMainLoopUntil([&] { return watch.sawBusy; }, 10);
             g_source_remove(sampler);
             return ok;
         },
         [](const std::string& t) {
             const auto s = statesOf(t, "AXButton", "Saving");
             return s != "absent" && !has(s, "disabled");
         }},
        {"navigation-dialogs", "a link pushes a screen on the navigation stack",
         [](ui::GtkHost&) { return pressed("Open details"); },
         [](const std::string& t) { return contains(t, "Quarterly report") && !contains(t, "Open details"); }},
        {"navigation-dialogs", "the confirmation dialog's choice reaches the page",
         [](ui::GtkHost&) {
             std::string tree;
             return pressed("Delete…") && busUntil([](const std::string& t) { return contains(t, "Delete the report?"); }, tree) &&
                    pressed("Delete");
         },
         [](const std::string& t) { return contains(t, "\tDeleted\t"); }},
        {"navigation-dialogs", "the copy button confirms the copy", [](ui::GtkHost&) { return pressed("Copy link"); },
         [](const std::string& t) { return contains(t, "Copied"); }},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(std::string(sample.page) + ": " + sample.what);
        auto host = showPage(sample.page);
        ASSERT_TRUE(host);
        gtk_widget_grab_focus(host->drawingArea());
        readBus({});
        EXPECT_TRUE(sample.act(*host));
        std::string tree;
        EXPECT_TRUE(busUntil(sample.changed, tree)) << tree;
        host->close();
        ui::runMainLoopUntil([] { return false; }, 0.1);
    }
}

// A dismissed banner leaves the page: its close button removes it.
TEST(GallerySamplesWindowTests, ABannerClosedLeavesThePage) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    if (!nvk::test::busReaderAvailable()) GTEST_SKIP() << "no session bus or no reader";
    ui::MainExecutorGLibSource::install();
    auto host = showPage("banners");
    ASSERT_TRUE(host);
    auto banner = element(*host, [](const auto& e) { return e.label.find("New sign-in") != std::string::npos; });
    ASSERT_TRUE(banner);
    // The filled banner's close button: the close symbol nearest its title.
    std::optional<ui::AccessibilityElement> close;
    const auto distance = [&](const ui::Rect& r) {
        return std::abs(r.center().x - banner->frame.center().x) + std::abs(r.center().y - banner->frame.center().y);
    };
    for (const auto& e : host->graph().accessibilityElements(false))
        if (e.role == ui::AccessibilityRole::button && (e.label.empty() || e.label == "Close") &&
            (!close || distance(e.frame) < distance(close->frame)))
            close = e;
    ASSERT_TRUE(close);
    ASSERT_TRUE(nvk::test::pointAt(host->drawingArea(), close->frame.center(), {"click", "1"}));
    std::string tree;
    EXPECT_TRUE(busUntil([](const std::string& t) { return contains(t, "Update ready") && !contains(t, "New sign-in"); }, tree))
        << tree;
    host->close();
}

// The search page's fields appear without taking the keyboard, as desktop
// fields do: no editing widget has it and no field on the bus is focused.
TEST(GallerySamplesWindowTests, TheSearchPageAppearsWithoutAFieldTakingTheKeyboard) {
    if (!ui::initializeGtk() || !nvk::test::busReaderAvailable()) GTEST_SKIP() << "no display, session bus or reader";
    ui::MainExecutorGLibSource::install();
    auto host = showPage("search-settings");
    ASSERT_TRUE(host);
    // Both search bars' widgets are there.
    ASSERT_TRUE(ui::runMainLoopUntil([&] { return host->textInputs().count() >= 2 && host->textInputs().reconciles() > 0; }, 10));
    // The widgets stand for the fields on the bus once they are there.
    std::string tree;
    ASSERT_TRUE(busUntil([](const std::string& t) { return contains(t, "\nAXTextField\tSearch"); }, tree)) << tree;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(host->window()));
    EXPECT_FALSE(focus && GTK_IS_TEXT(focus)) << "a field took the keyboard as the page appeared";
    for (std::size_t at = tree.find("\nAXTextField\t"); at != std::string::npos; at = tree.find("\nAXTextField\t", at + 1)) {
        const std::string line = tree.substr(at + 1, tree.find('\n', at + 1) - at - 1);
        EXPECT_EQ(line.find("focused"), std::string::npos) << line;
    }
    host->close();
}

}  // namespace gallery_samples_window_tests
