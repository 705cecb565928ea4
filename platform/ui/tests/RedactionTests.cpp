// Placeholder redaction: texts draw as bars over their line boxes, rich
// texts likewise, images as one bar over their frame.

#include <cairo.h>
#include <gtest/gtest.h>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Redaction.h"
#include "nvk/ui/RichText.h"
#include "nvk/ui/Text.h"

namespace nvk::ui::redaction_tests {

// With no background, a pixel's alpha tells whether anything was drawn there, and at scale 1 a
// point is one pixel.
HeadlessHost::Options small() {
    HeadlessHost::Options o;
    o.size = {200, 60};
    o.scale = 1;
    o.background = std::nullopt;
    return o;
}

// The covered share of a row across a frame.
double coverage(const Bitmap& b, Rect frame, double y) {
    int covered = 0, total = 0;
    // Leaves out 4 points at each end, where a bar's edge may be only partly covered: a frame from
    // 0 to 100 is sampled from 4 to 95, 92 times. A frame of 8 points or less has no samples and
    // counts as 0.
    for (double x = frame.minX() + 4; x < frame.maxX() - 4; x += 1, ++total) covered += b.pixelAt({x, y}).alpha > 0.9;
    return total ? static_cast<double>(covered) / total : 0;
}

TEST(RedactionTests, APlaceholderTextIsABarOverEachLineAndReasonsAddUp) {
    auto text = [](RedactionReasons reasons) {
        return VStack({Text("Hello, wide world") | accessibilityIdentifier("one"), Text("second line") | accessibilityIdentifier("two")}) |
               foregroundStyle(Color::red) | redacted(reasons);
    };
    HeadlessHost plain(text({}), small());
    HeadlessHost shown(text(RedactionReasons::placeholder()), small());
    auto p = plain.render();
    auto r = shown.render();
    for (const char* id : {"one", "two"}) {
        Rect f = shown.frame(id);
        EXPECT_EQ(plain.frame(id), f) << "redaction changes drawing only";
        // A bar fills the middle row almost completely, while letters leave gaps between their
        // strokes, so the two limits tell them apart.
        EXPECT_GT(coverage(*r, f, f.midY()), 0.95) << id;
        EXPECT_LT(coverage(*p, f, f.midY()), 0.6) << id;
        EXPECT_NEAR(r->pixelAt({f.midX(), f.midY()}).green, Color::red.resolve(ColorScheme::light).green, 1.0 / 255);
    }
    // An empty set adds nothing; reasons set outside stay.
    HeadlessHost nested(text({}) | redacted(RedactionReasons::placeholder()), small());
    Rect f = nested.frame("one");
    EXPECT_GT(coverage(*nested.render(), f, f.midY()), 0.95);
    // White space alone draws no bar.
    HeadlessHost blank(Text("   ") | frame(100, 30) | redacted(RedactionReasons::placeholder()), small());
    auto b = blank.render();
    // The 100x30 frame is centred in the 200x60 window and spans y from 15 to 45, so row 30 runs
    // through its middle.
    for (int x = 0; x < 200; x += 5) EXPECT_EQ(b->pixel(x, 30).alpha, 0) << x;
}

// A bitmap of one colour.
std::shared_ptr<const Bitmap> solid(int side, RGBA c) {
    auto b = Bitmap::create(side, side);
    cairo_t* cr = cairo_create(b->surface());
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface has to be flushed before its pixels are read
    // directly.
    cairo_surface_flush(b->surface());
    return b;
}

TEST(RedactionTests, RichTextsAndImagesBecomeBarsInTheForegroundColour) {
    const RGBA red = Color::red.resolve(ColorScheme::light);
    // Green differs from the red foreground, so image pixels showing through a bar would be
    // counted below.
    const auto green = solid(12, {0, 1, 0, 1});
    struct Case {
        const char* name;
        View view;
        // Whether the unredacted view leaves the centre of its frame uncovered
        // (the symbol's cross is cut out there) or in a colour other than red.
        bool plainCentreClear;
    };
    const Case cases[] = {
        {"rich text of several styles and an inline image",
         Text(RichText("Bold ").bold() + RichText("blue").foregroundColor(Color::blue) + RichText(" and ") +
              RichText::image(green)),
         false},
        {"bitmap", Image(green) | frame(40, 20), false},
        {"symbol", Image("xmark.circle.fill") | font(Font::system(30)), true},
    };
    for (const auto& c : cases) {
        auto view = [&c](RedactionReasons reasons) {
            // The identifier is inside the padding, so the sampled frame is the content's own and
            // has no empty margin in it.
            return c.view | accessibilityIdentifier("v") | foregroundStyle(Color::red) | redacted(reasons) | padding(10);
        };
        HeadlessHost plain(view({}), small());
        HeadlessHost shown(view(RedactionReasons::placeholder()), small());
        const Rect f = shown.frame("v");
        EXPECT_EQ(plain.frame("v"), f) << c.name << ": redaction changes drawing only";
        auto r = shown.render();
        auto p = plain.render();
        EXPECT_GT(coverage(*r, f, f.midY()), 0.95) << c.name;
        // Counts the samples along the middle row with any channel more than 2/255 away from the
        // foreground red. Even one means that something other than the bar was drawn.
        int other = 0;
        for (double x = f.minX() + 4; x < f.maxX() - 4; x += 1) {
            const RGBA px = r->pixelAt({x, f.midY()});
            other += std::abs(px.red - red.red) > 2.0 / 255 || std::abs(px.green - red.green) > 2.0 / 255 ||
                     std::abs(px.blue - red.blue) > 2.0 / 255;
        }
        EXPECT_EQ(other, 0) << c.name << ": no run colour or image pixel shows through";
        // Checks the unredacted view as a control: its centre must not already be red, or the test
        // of the bar's colour would prove nothing for this case.
        const RGBA centre = p->pixelAt({f.midX(), f.midY()});
        if (c.plainCentreClear) EXPECT_EQ(centre.alpha, 0) << c.name;
        else EXPECT_FALSE(std::abs(centre.red - red.red) < 0.01 && std::abs(centre.green - red.green) < 0.01) << c.name;
    }
}

}  // namespace nvk::ui::redaction_tests
