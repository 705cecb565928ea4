// A page of styled text and a page of controls, compared with their
// reviewed references.

#include <gtest/gtest.h>

#include "nvk/AttributedStringMarkdown.h"
#include "nvk/LabelStyles.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Link.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace nvk::text_and_controls_reference_tests {

using ui::RichText;
using ui::View;

// Puts rich text runs, a link, parsed Markdown and the single-line fitting modes on one page, so
// that one image covers them all. The width is fixed at 320, with the padding applied inside it,
// so line breaks do not depend on the window.
View textPage() {
    RichText runs = RichText("Bold ").bold() + RichText("italic ").italic() +
                    RichText("red ").foregroundColor(ui::Color::red) +
                    RichText("underlined").underline(true, ui::Color::green) + RichText(" and ") +
                    RichText("struck").strikethrough() + RichText(" 0123").monospacedDigit();
    RichText link = RichText("Read the ") + RichText("release notes").link("https://example.com/notes") + RichText(".");
    // The string parsed below contains a line break, which this whitespace-preserving mode keeps,
    // so "Second" starts a new line.
    MarkdownParsingOptions options{true, MarkdownParsingOptions::InterpretedSyntax::inlineOnlyPreservingWhitespace,
                                   MarkdownParsingOptions::FailurePolicy::returnPartiallyParsedIfPossible};
    RichText markdown(attributedStringFromMarkdown(
        "**Markdown** with *emphasis*, `code`, ~~strike~~ and a [link](https://example.com).\nSecond ^[line](highlightID: \"h\").",
        options));
    // The 200 and 160 point frames are deliberately narrow: with one line allowed, the long
    // strings have to shrink, to no less than half size, or lose their middle. In wider frames
    // neither modifier would have any effect on the image.
    return ui::VStack({.alignment = ui::HorizontalAlignment::leading, .spacing = 8},
                      {ui::Text(runs), ui::Text(link),
                       ui::Text(markdown) | ui::font(ui::Font::system(12)),
                       ui::Text(RichText("Shrinks to fit one line when it is too long")) | ui::lineLimit(1) |
                           ui::minimumScaleFactor(0.5) | ui::frame({.width = 200, .alignment = ui::Alignment::leading}),
                       ui::Text(RichText("Truncated in the middle of a long line")) | ui::lineLimit(1) |
                           ui::truncationMode(ui::TruncationMode::middle) |
                           ui::frame({.width = 160, .alignment = ui::Alignment::leading}),
                       ui::Text(RichText("upper case")) | ui::textCase(ui::TextCase::uppercase)}) |
           ui::padding(10) | ui::frame({.width = 320, .alignment = ui::Alignment::topLeading});
}

// Shows each control in a fixed state, with on and off side by side for the checkbox and switch
// styles.
View controlsPage() {
    // Constant bindings ignore writes, so the page looks the same on every render.
    auto on = ui::Binding<bool>::constant(true);
    auto off = ui::Binding<bool>::constant(false);
    // Selects the option whose value is 1, "Date", in both the segmented picker and the default
    // one.
    auto sort = ui::Binding<int>::constant(1);
    std::vector<ui::PickerOption<int>> options{{"Name", 0}, {"Date", 1}, {"Size", 2}};
    return ui::VStack(
               {.alignment = ui::HorizontalAlignment::leading, .spacing = 10},
               {ui::HStack({.spacing = 16}, {ui::Toggle("Checkbox", on), ui::Toggle("Off", off)}),
                ui::HStack({.spacing = 16}, {ui::Toggle("Switch", on) | ui::toggleStyle(ui::SwitchToggleStyle{}),
                                             ui::Toggle("Off", off) | ui::toggleStyle(ui::SwitchToggleStyle{})}),
                ui::Toggle("Button toggle", on) | ui::toggleStyle(ui::ButtonToggleStyle{}),
                ui::Picker<int>("Sort", sort, options) | ui::pickerStyle(ui::PickerStyle::segmented),
                ui::Picker<int>("Sort", sort, options),
                ui::Menu("Actions", {ui::MenuButton("Rename", [] {})}),
                ui::Label("Downloads", "folder"),
                ui::Link("Open the help page", "https://example.com/help"),
                ui::LabeledContent("Version", "1.2.3"),
                View(DisclosureListRow::initWithTitle("Account"))}) |
           ui::padding(10) | ui::frame({.width = 280, .alignment = ui::Alignment::topLeading});
}

// Sizing to fit lets the page decide the image's height, so a row that grows or wraps differently
// changes the image size as well as its pixels. Any intended change to the page needs a new
// reference under the same name.
TEST(TextAndControlsReferenceTests, TextPageMatchesItsReference) {
    ui::HeadlessHost::Options options;
    options.sizeToFit = true;
    ui::HeadlessHost host(textPage(), options);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "text-page"));
}

TEST(TextAndControlsReferenceTests, ControlsPageMatchesItsReference) {
    ui::HeadlessHost::Options options;
    options.sizeToFit = true;
    // Only the resting look is compared: nothing is clicked, so the menu stays closed and its
    // empty action never runs.
    ui::HeadlessHost host(controlsPage(), options);
    EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "controls-page"));
}

}  // namespace nvk::text_and_controls_reference_tests
