// The gallery's pages of form components: the search bar, settings rows
// and styles, the theme selector and the progress styles.

#include "GalleryPages.h"

#include "nvk/AssetTokens.h"
#include "nvk/ProgressStyles.h"
#include "nvk/SearchBar.h"
#include "nvk/SettingsCell.h"
#include "nvk/SettingsStyles.h"
#include "nvk/SurfaceColors.h"
#include "nvk/ThemeColorSelectorPart.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace nvk::gallery {

namespace form_pages {

using ui::View;

// Sets its own font and colour, so a heading looks the same wherever it stands among the rows that
// formPage stacks.
View heading(std::string title) {
    return ui::Text(std::move(title)) | ui::font(ui::Font::system(13, ui::FontWeight::semibold)) |
           ui::foregroundStyle(Assets::Color::QuorREL::Text::primary());
}

// The order of the modifiers matters: the padding goes inside the frame, so its 20 points per side
// come out of the page's width and leave 520 - 40 = 480 for the rows. The background follows the
// frame and so covers the whole page, not just the rows. The text colour comes last and reaches
// each row that sets none of its own, such as the toggle labels.
View formPage(std::vector<View> rows) {
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 12}, std::move(rows)) | ui::padding(20) |
           ui::frame(ui::FlexibleFrame{.maxWidth = kPageWidth, .maxHeight = kPageHeight, .alignment = ui::Alignment::topLeading}) |
           ui::background(View(systemBackgroundColor())) | ui::foregroundStyle(Assets::Color::QuorREL::Text::primary());
}

// The samples hold their own state, so typing reaches the query, Clear and
// Cancel empty it, the toggles flip and the selector moves.
struct SearchAndSettingsPage {
    // Each control is tied to a state made here through a binding, so what the user does is
    // written to the state and not to the local component values, which are built again whenever
    // body runs.
    View body(ui::ViewContext& ctx) const {
        auto emptyQuery = ctx.state(std::string());
        auto typedQuery = ctx.state(std::string("quarterly report"));
        auto sync = ctx.state(true);
        auto backups = ctx.state(false);
        auto empty = SearchBar{.query = emptyQuery.binding(), .placeholder = "Search chats"};
        auto typed = SearchBar{.query = typedQuery.binding(), .placeholder = "Search chats"};
        // The closure holds a copy of the state handle, because it runs long after body's locals
        // are gone. It writes to the same state the bar is bound to, so the text in the bar
        // empties with it.
        typed.cancel = [typedQuery] { typedQuery.set(""); };
        // The two toggles differ in the flag given to their style and in their starting value:
        // this one starts on with false, Backups starts off with true.
        auto toggle = ui::Toggle(ui::Text("Sync history"), sync.binding()) | ui::toggleStyle(SettingsLoadableToggleStyle(false));
        auto loadingToggle =
            ui::Toggle(ui::Text("Backups"), backups.binding()) | ui::toggleStyle(SettingsLoadableToggleStyle(true));
        // Every sample has a fixed width below the 480 points left inside the padding, the widest
        // being 380, so the components do not stretch to the page and their layout stays
        // comparable between renderings.
        return formPage(
            {heading("Search bar"), View(empty) | ui::frame(ui::FrameSize{.width = 300}),
             View(typed) | ui::frame(ui::FrameSize{.width = 360}), heading("Settings"),
             ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 10},
                        {View(SettingsCell::systemImage(std::optional<std::string>("folder"), std::string("Storage"),
                                                        "Files kept on this device", false, ui::Text("12 GB"))),
                         View(SettingsCell::systemImage(std::optional<std::string>("checkmark"), std::string("Plan"), "", true,
                                                        ui::Text("Pro"))),
                         toggle, loadingToggle}) |
                 ui::frame(ui::FrameSize{.width = 380})});
    }
};

// Gives the page the plain function shape that GalleryPage::make stores. The struct carries no
// data, so each call may build a fresh one; the state comes from the context passed to body.
View searchAndSettingsPage() { return View(SearchAndSettingsPage{}); }

// The selector's menu rows as they read: each theme's swatch and name.
View themeEntries() {
    // Follows kAllKnownThemeColorSettings in its order, so a theme added there turns up here with
    // no change, though the single line of entries grows wider with it. The font is set once on
    // the outer stack and reaches every name.
    std::vector<View> entries;
    for (auto setting : kAllKnownThemeColorSettings)
        entries.push_back(ui::HStack({.alignment = ui::VerticalAlignment::center, .spacing = 4},
                                     {themeColorSwatch(setting), ui::Text(themeColorEntryName(setting))}));
    return ui::HStack({.spacing = 10}, std::move(entries)) | ui::font(ui::Font::system(11));
}

struct ThemeAndProgressPage {
    // The chosen theme lives in one state that only the selector reads and writes; the rings and
    // bars below use fixed accents and do not change with it.
    View body(ui::ViewContext& ctx) const {
        using State = RequestState<std::optional<KnownThemeColorSetting>, ErrorPtr>;
        auto theme = ctx.state(KnownThemeColorSetting::blue);
        // The selector receives the current theme as a ready value, not as a binding. A choice
        // therefore goes round: the callback sets the state, body runs again, and a new selector
        // is built with the new value. The request type could also carry an error or no setting,
        // but this page supplies neither.
        ThemeColorSelectorPart selector{State::fromValue(theme.get()), [theme](KnownThemeColorSetting c) { theme.set(c); },
                                        [] {},
                                        std::vector<KnownThemeColorSetting>(kAllKnownThemeColorSettings.begin(),
                                                                            kAllKnownThemeColorSettings.end())};
        // One style serves all three rings. The determinate colours belong to the two with a
        // value, 0.3 and 0.75, and the indeterminate one to the ring given nullopt. The track is
        // the fill's own blue at 0.2 opacity, so the filled part stands out against it.
        NorvIKCircularProgressStyle ring;
        ring.determinateFill = Assets::Color::OneOff::Theme::Accent::blue();
        ring.determinateBackground = Assets::Color::OneOff::Theme::Accent::blue().opacity(0.2);
        ring.indeterminateColor = Assets::Color::OneOff::Theme::Accent::purple();
        // The bar's label is drawn in its accent over a tint of it: the theme's
        // text shade of orange reads there in both appearances.
        const ui::Color accent = Assets::Color::OneOff::Theme::Text::orange();
        // The rings show no text, so each gets an accessibility label; without one, a screen
        // reader could not tell Upload from Sync. The two bars cover both factories, bordered and
        // filled, at the same width of 300 so they can be compared.
        return formPage(
            {heading("Theme colour"), View(selector) | ui::frame(ui::FrameSize{.width = 380}), themeEntries(),
             heading("Progress"),
             ui::HStack({.spacing = 16}, {ui::ProgressView(0.3) | ui::progressViewStyle(ring) | ui::accessibilityLabel("Upload"),
                                          ui::ProgressView(0.75) | ui::progressViewStyle(ring) | ui::accessibilityLabel("Sync"),
                                          ui::ProgressView(std::nullopt) | ui::progressViewStyle(ring) |
                                              ui::accessibilityLabel("Refresh")}),
             View(PercentProgressBar::bordered(0.42f, accent, systemSecondaryBackgroundColor(), 1, std::nullopt)) |
                 ui::frame(ui::FrameSize{.width = 300}),
             View(PercentProgressBar::filled(0.8f, ui::Color::white, Assets::Color::OneOff::Theme::Accent::green(),
                                             Assets::Color::OneOff::Theme::Accent::green().opacity(0.35), std::nullopt)) |
                 ui::frame(ui::FrameSize{.width = 300})});
    }
};

// The same kind of wrapper as searchAndSettingsPage, for the same use in the page list.
View themeAndProgressPage() { return View(ThemeAndProgressPage{}); }

}  // namespace form_pages

// Holds functions and not views, so listing the pages builds none of them. The first string of
// each entry is also the identity GalleryBrowser gives the page, so it must differ from that of
// every other page in the gallery.
std::vector<GalleryPage> formGalleryPages() {
    return {{"search-settings", "Search and settings", form_pages::searchAndSettingsPage},
            {"theme-progress", "Theme and progress", form_pages::themeAndProgressPage}};
}

}  // namespace nvk::gallery
