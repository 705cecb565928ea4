// A view laid out at the size it asked for takes what it measured: a
// window sized to its content shows every child at its ideal size, no text
// wraps, and nothing lies outside the window.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/LabeledContent.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Link.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/TextLayout.h"
#include "nvk/ui/Toggle.h"

using namespace nvk::ui;

namespace fit_to_content_tests {

// With sizeToFit the host takes its size from the content, so host.size() can be read afterwards
// as the size the view asked for.
HeadlessHost::Options fitted() {
    HeadlessHost::Options o;
    o.sizeToFit = true;
    return o;
}

View segmentedPicker() {
    std::vector<PickerOption<int>> options{{"Name", 0}, {"Date", 1}, {"Size", 2}};
    return Picker<int>("", Binding<int>::constant(1), options) | pickerStyle(PickerStyle::segmented);
}

// The controls of one row of a settings-like page, in its order.
std::vector<View> controlRow(const std::string& n) {
    auto on = Binding<bool>::constant(true);
    std::vector<PickerOption<int>> options{{"Name", 0}, {"Date", 1}, {"Size", 2}};
    // The runs differ in weight, link styling and digit spacing, so the measured width has to
    // account for all of them or the line wraps when it is placed.
    RichText styled = RichText("Row " + n + " ").bold() + RichText("details").link("https://example.com/" + n) +
                      RichText(" 0123").monospacedDigit();
    return {Toggle("On " + n, on),
            Toggle("Switch", on) | toggleStyle(SwitchToggleStyle{}),
            Toggle("Button", on) | toggleStyle(ButtonToggleStyle{}),
            segmentedPicker(),
            Picker<int>("", Binding<int>::constant(1), options),
            Menu("More", {MenuButton("Rename", [] {})}),
            Link("Help", "https://example.com/help"),
            Label("Folder " + n, "folder"),
            LabeledContent("Size", n + " MB") | frame({.width = 110}),
            Text(styled)};
}

// The first frame in the subtree that reaches outside the window.
std::optional<Rect> frameOutside(const NodePtr& node, Size window) {
    // The slack absorbs rounding from summed positions, so an edge that merely touches the window
    // does not count as outside.
    constexpr double slack = 1e-6;
    const Rect& f = node->frame;
    if (f.minX() < -slack || f.minY() < -slack || f.maxX() > window.width + slack || f.maxY() > window.height + slack)
        return f;
    // The node is tested before its children, so the result is the outermost offender on the first
    // failing branch. Frames are compared with the window as they are, with no parent origin
    // added, so they have to be in window coordinates.
    for (const auto& c : node->children)
        if (auto r = frameOutside(c, window)) return r;
    return std::nullopt;
}

void expectInside(HeadlessHost& host, const std::string& context) {
    auto outside = frameOutside(host.graph().root(), host.size());
    // The rectangle for the message is built even when nothing is outside, so an empty optional
    // must fall back to a default one.
    Rect r = outside.value_or(Rect{});
    EXPECT_FALSE(outside) << context << ": " << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height()
                          << " in " << host.size().width << "x" << host.size().height;
}

// Looks at the text items in the flattened draw list, that is, at the line layouts used for
// drawing. Truncation is tested separately because a text cut short can still have exactly one
// line.
void expectNoTextWraps(HeadlessHost& host, const std::string& context) {
    int wrapped = 0;
    for (const auto& item : host.graph().render().flattened()) {
        if (const auto* text = std::get_if<draw::Text>(&item))
            wrapped += text->layout->lineCount() != 1 || text->layout->isTruncated();
    }
    EXPECT_EQ(wrapped, 0) << context;
}

TEST(FitToContentTests, AStackPlacedAtItsIdealSizeGivesEveryChildItsIdealSize) {
    struct Case {
        std::string name;
        std::vector<View> parts;
    };
    const std::vector<Case> cases{
        {"segmented picker", {segmentedPicker()}},
        {"picker between texts", {Text("Sort by"), segmentedPicker(), Text("in this folder and below")}},
        {"control row", controlRow("7")},
        // The frame is less flexible than the text, so it is sized first:
        // an equal share would let it grow and squeeze the text.
        {"text beside a bounded flexible frame",
         {Color::blue | frame({.maxWidth = 100}), Text("A line of text longer than a share of the row")}},
    };
    for (const auto& c : cases) {
        // The sizes live in shared storage, allocated in full up front, because the geometry
        // callbacks keep hold of it and write by index. Each part therefore fills its own slot,
        // whatever order the reports arrive in.
        auto placed = std::make_shared<std::vector<Size>>(c.parts.size());
        std::vector<View> reporting;
        for (std::size_t i = 0; i < c.parts.size(); ++i)
            reporting.push_back(c.parts[i] | onGeometryChange([](const GeometryProxy& g) { return g.size; },
                                                              [placed, i](const Size& s) { (*placed)[i] = s; }));
        // The reported sizes are read below without an explicit update, so constructing the host
        // has to complete the layout and deliver the reports.
        HeadlessHost host(HStack(std::move(reporting)), fitted());
        expectInside(host, c.name);
        expectNoTextWraps(host, c.name);
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            // Each part is measured again in a window of its own to get its ideal width. The stack
            // may give it more but not less, apart from rounding, and heights are not compared.
            HeadlessHost alone(c.parts[i], fitted());
            EXPECT_GE((*placed)[i].width, alone.size().width - 1e-9) << c.name << ", part " << i;
        }
    }
}

struct LiveToggle {
    View body(ViewContext& ctx) const {
        auto on = ctx.state(false);
        return Toggle("Live", on.binding()) | accessibilityIdentifier("live");
    }
    // With no fields, any two values compare equal; what changes is the on/off state held by the
    // context, not the view value.
    bool operator==(const LiveToggle&) const = default;
};

TEST(FitToContentTests, APageSizedToFitLiesInsideItsWindow) {
    std::vector<View> rows;
    // Three rows of ten controls inside nested stacks and padding: a width lost at any level would
    // show up as a wrapped text or a frame outside the window.
    for (int i = 0; i < 3; ++i) rows.push_back(HStack({.spacing = 8}, controlRow(std::to_string(i))));
    View page = VStack({.alignment = HorizontalAlignment::leading, .spacing = 6}, std::move(rows)) | padding(12);
    HeadlessHost host(VStack({LiveToggle{}, std::move(page)}), fitted());
    expectInside(host, "page");
    expectNoTextWraps(host, "page");
    // The toggle above the page is where a click reaches it.
    EXPECT_EQ(host.element("live")->value, "off");
    // No update() follows the click, so the click itself must carry the state change through to
    // the element's value.
    host.click("live");
    EXPECT_EQ(host.element("live")->value, "on");
}

}  // namespace fit_to_content_tests
