// Placeholder redaction: texts draw as bars over their line boxes.

#include <gtest/gtest.h>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Redaction.h"
#include "nvk/ui/Text.h"

namespace nvk::ui::redaction_tests {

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
    for (int x = 0; x < 200; x += 5) EXPECT_EQ(b->pixel(x, 30).alpha, 0) << x;
}

}  // namespace nvk::ui::redaction_tests
