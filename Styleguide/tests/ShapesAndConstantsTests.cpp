// Shapes and their fitting arithmetic, the adaptive tertiary style, the
// elevation presets and the favicon address.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "nvk/AssetTokens.h"
#include "nvk/Bundle.h"
#include "nvk/Elevation.h"
#include "nvk/PropertyList.h"
#include "nvk/StyleguideShapes.h"
#include "nvk/UIConstants.h"
#include "nvk/ui/MaterialBackdrop.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk::shapes_and_constants_tests {

using ui::Path;
using ui::Point;
using ui::Rect;

// A design box of 40 × 20.
struct Badge : ui::ShapeViews<Badge> {
    // The fitting templates read this size from the type. Its sides differ so that a scale taken
    // along the wrong one gives a different number.
    static constexpr ui::Size designSize{40, 20};
    Path path(Rect r) const { return Path(r); }
    // Insetting leaves the badge as it is; the fitting arithmetic here depends only on the design
    // size.
    Badge inset(double) const { return *this; }
};

TEST(IllustratedShape, FittingMeasuresTheShorterSideAndTiesGoToTheHeight) {
    struct Case {
        Rect rect;
        bool centered;
        Point designPoint;
        Point expected;
    };
    const Case cases[] = {
        // Taller than wide: the width, 80 / 40 = 2.
        {Rect(0, 0, 80, 200), false, {10, 10}, {20, 20}},
        // Wider than tall: the height, 60 / 20 = 3.
        {Rect(0, 0, 300, 60), false, {10, 10}, {30, 30}},
        // Square: the height, 100 / 20 = 5.
        {Rect(0, 0, 100, 100), false, {1, 1}, {5, 5}},
        // Centred: h = 5 × 20 / 2 = 50 on both axes, around the middle (60, 70).
        {Rect(10, 20, 100, 100), true, {0, 0}, {10, 20}},
        {Rect(10, 20, 100, 100), true, {20, 20}, {110, 120}},
    };
    for (const auto& c : cases) {
        // In the last centred case the scale is 5, so (20, 20) becomes (100, 100) and moves by the
        // rectangle's origin to (110, 120). The centring offset uses the scaled height on both
        // axes, and the scaled width of 200 plays no part.
        auto p = fittingTransform<Badge>(c.rect, c.centered).apply(c.designPoint);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9);
        EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    }
    // Only the named dimension counts: 10 / 40 gives 0.25, and the 99 is ignored. Likewise 40 / 20
    // gives 2 on the next line.
    EXPECT_DOUBLE_EQ(scaleFactor<Badge>(Dimension::width, Rect(0, 0, 10, 99)), 0.25);
    EXPECT_DOUBLE_EQ(scaleTransform<Badge>(Dimension::height, Rect(0, 0, 1, 40)).d, 2);
}

TEST(IllustratedShape, FitAnchorsByTheSignedDifferenceAndFloatingKeepsTheFarEdgeDistance) {
    Path p;
    p.moveTo({10, 10});
    // Along the width of (0, 0, 80, 50): s = 2; anchored: tx = 2 × (40 − 80) = −80.
    fit<Badge>(p, Rect(0, 0, 80, 50), Dimension::width, true);
    // The path is changed in place: the point is first doubled to (20, 20), then shifted by the
    // anchor along x only.
    EXPECT_EQ(p.elements()[0].p[0], (Point{20 - 80, 20}));
    Path q;
    q.moveTo({10, 10});
    fit<Badge>(q, Rect(0, 0, 80, 50), Dimension::height, false);
    // Along the height the scale is 50 / 20 = 2.5, and without anchoring nothing is shifted.
    EXPECT_EQ(q.elements()[0].p[0], (Point{25, 25}));

    Rect r(5, 5, 100, 60);
    // The design's own far edge, 40, lands on the rectangle's far edge whatever its size.
    // Distances from that edge are carried over unscaled: 15 is 5 short of the design height of
    // 20, so it ends 5 above the bottom.
    EXPECT_DOUBLE_EQ(floatingCoordinate<Badge>(40, FloatingEdge::trailing, r), r.maxX());
    EXPECT_DOUBLE_EQ(floatingCoordinate<Badge>(15, FloatingEdge::bottom, r), r.maxY() - 5);
    // Only the coordinate across the named edge moves. The x of 30 is 10 short of 40, giving 105 -
    // 10 = 95, while y stays 7. For the bottom, 7 is 13 short of 20, giving 65 - 13 = 52.
    EXPECT_EQ(floatingPoint<Badge>({30, 7}, FloatingEdge::trailing, r), (Point{95, 7}));
    EXPECT_EQ(floatingPoint<Badge>({30, 7}, FloatingEdge::bottom, r), (Point{30, 52}));
}

// Draws from the origin of the rectangle it is given to its far corner.
struct RectRecorder {
    Path path(Rect r) const {
        Path p;
        p.moveTo(r.origin);
        // Adding the size to the origin keeps its sign, so a negative width or height shows as a
        // point to the left of or above the start.
        p.lineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
        return p;
    }
};

TEST(StyleguideShapes, TriangleAndInsetShapesFollowTheirOutlines) {
    Rect r(0, 0, 40, 30);
    auto sharp = TriangleShape{}.path(r).elements();
    // The count is fixed first because the checks below pick elements out by index.
    ASSERT_EQ(sharp.size(), 7u);
    EXPECT_EQ(sharp[0].p[0], (Point{0, 0}));
    EXPECT_EQ(sharp[4].p[0], (Point{20, 30})) << "the apex is the middle of the bottom edge";
    auto round = TriangleShape(4, 3).path(r).elements();
    // The second argument, 3, sets the rounding at the apex: the outline leaves the edge at (20 +
    // 3, 30 - 3), curves with the sharp apex as control point, and rejoins at (20 - 3, 30 - 3).
    EXPECT_EQ(round[4].p[0], (Point{23, 27}));
    EXPECT_EQ(round[5].op, Path::Op::quad);
    EXPECT_EQ(round[5].p[0], (Point{20, 30}));
    EXPECT_EQ(round[5].p[1], (Point{17, 27}));
    EXPECT_EQ(round.back().op, Path::Op::close);

    // Insets larger than the rectangle pass a negative size on unchanged.
    EdgeInsettableShape inset(RectRecorder{}, ui::EdgeInsets{5, 30, 40, 20});
    auto b = inset.path(r).elements();
    // The leading inset of 30 and the top inset of 5 move the origin, even though the insets
    // together exceed the rectangle.
    EXPECT_EQ(b[0].p[0], (Point{30, 5}));
    EXPECT_EQ(b[1].p[0], (Point{30 - 10, 5 - 15})) << "width 40 - 50, height 30 - 45";
    EXPECT_EQ(kStandardCornerRadius, 12);
}

TEST(AdaptiveTertiaryStyle, DependsOnVersionMaterialAndScheme) {
    // Puts the test tokens in place before the colours below are looked up, and keeps them there
    // while the style resolves its own.
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    struct Case {
        int major;
        bool material;
        ui::ColorScheme scheme;
        ui::Color color;
        ui::BlendMode blend;
    };
    auto fg = Assets::Color::OneOff::appForeground();
    auto tertiary = Assets::Color::QuorREL::Bg::tertiary();
    // From 26 on, the foreground is used at 0.08 over a material and 0.05 without one, and the
    // blend mode follows the scheme only over a material. The case at 25 marks the last major
    // version that still gets the plain tertiary colour, material or not.
    const Case cases[] = {
        {26, true, ui::ColorScheme::light, fg.opacity(0.08), ui::BlendMode::plusDarker},
        {26, true, ui::ColorScheme::dark, fg.opacity(0.08), ui::BlendMode::plusLighter},
        {26, false, ui::ColorScheme::light, fg.opacity(0.05), ui::BlendMode::normal},
        {26, false, ui::ColorScheme::dark, fg.opacity(0.05), ui::BlendMode::normal},
        {15, true, ui::ColorScheme::light, tertiary, ui::BlendMode::normal},
        {25, true, ui::ColorScheme::dark, tertiary, ui::BlendMode::normal},
    };
    for (const auto& c : cases) {
        ui::ScopedPlatformVersion version({c.major, 0, 0});
        ui::EnvironmentValues env;
        env.set<ui::ColorSchemeKey>(c.scheme);
        // Without a material the key stays unset, which is how the style learns that there is
        // none.
        if (c.material) env.set<ui::BackgroundMaterialKey>(ui::Material::regular);
        EXPECT_EQ(AdaptiveTertiaryStyle{}.resolve(env), (ResolvedShapeStyle{c.color, c.blend})) << c.major;
    }
}

TEST(Elevation, PresetsAreMadeOnceAndDrawTwoShadows) {
    // Comparing addresses, not values, shows that repeated calls return one shared object. The
    // table below relies on this, as it stores references to the presets.
    EXPECT_EQ(&Elevation::NorvIK::level2(), &Elevation::NorvIK::level2());
    struct Case {
        const Elevation& e;
        Elevation::Shadow primary;
        std::optional<Elevation::Shadow> secondary;
    };
    auto b5 = ui::Color::black.opacity(0.05), b10 = ui::Color::black.opacity(0.1);
    // Levels 1 and 4 have a single shadow, so their second must be absent and not merely
    // invisible.
    const Case cases[] = {
        {Elevation::NorvIK::level1(), {b5, 16, 0, 4}, std::nullopt},
        {Elevation::NorvIK::level2(), {b10, 15, 0, 10}, Elevation::Shadow{b10, 6, 0, 4}},
        {Elevation::NorvIK::level3(), {b10, 10, 0, 8}, Elevation::Shadow{b10, 25, 0, 20}},
        {Elevation::NorvIK::level4(), {b10, 25, 0, 20}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.primary, c.primary);
        EXPECT_EQ(c.e.secondary, c.secondary);
    }
    EXPECT_EQ(DisabledStateStyleKey::defaultValue(), DisabledStateStyle::default_);
}

class FaviconURLTests : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side from writing to the same
    // directory.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("nvk-styleguide-bundle-" + std::to_string(::getpid()));
    // Writes an Info.plist and makes its directory the main bundle, where the host of the favicon
    // service is looked up. With no host given, the key is left out of the file and not written as
    // empty.
    void useServiceHost(std::optional<std::string> host) {
        std::filesystem::create_directories(directory);
        PropertyList::Dictionary info;
        if (host) info.set(kFaviconServiceHostKey, PropertyList(*host));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the bundle is opened.
        std::ofstream(directory / "Info.plist") << PropertyList(info).xmlData();
        Bundle::setMain(Bundle::at(directory));
    }
    void TearDown() override {
        // The main bundle is global state, so it is reset before its directory disappears and
        // before another test runs.
        Bundle::setMain(nullptr);
        std::filesystem::remove_all(directory);
    }
    static std::optional<std::string> favicon(const char* site, std::optional<std::int64_t> size = std::nullopt) {
        auto url = URL::parse(site);
        // A site that fails to parse yields a text of its own, so it cannot pass for the empty
        // result that means no address.
        if (!url) return "unparsed";
        auto f = size ? faviconURL(*url, *size) : faviconURL(*url);
        if (!f) return std::nullopt;
        return f->absoluteString();
    }
};

TEST_F(FaviconURLTests, WebURLsWithAHostGiveTheServiceAddress) {
    useServiceHost("icons.example.net");
    struct Case {
        const char* site;
        std::optional<std::int64_t> size;
        std::optional<std::string> expected;
    };
    // The scheme is matched without regard to case, while the host goes into the query as written,
    // as in Example.com. Leaving out the size gives 128. Schemes other than http and https have no
    // address, even when the URL has a host, as the ftp case does.
    const Case cases[] = {
        {"https://www.example.org/page?q=1", std::nullopt,
         "https://icons.example.net/s2/favicons?domain=www.example.org&sz=128"},
        {"HTTP://Example.com/", 256, "https://icons.example.net/s2/favicons?domain=Example.com&sz=256"},
        {"hTTpS://a.b/", 32, "https://icons.example.net/s2/favicons?domain=a.b&sz=32"},
        {"ftp://files.example.org/x", std::nullopt, std::nullopt},
        {"file:///etc/hosts", std::nullopt, std::nullopt},
        {"mailto:someone@example.org", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(favicon(c.site, c.size), c.expected) << c.site;
}

TEST_F(FaviconURLTests, WithoutAServiceHostThereIsNoAddress) {
    useServiceHost(std::nullopt);
    EXPECT_EQ(favicon("https://www.example.org/"), std::nullopt);
    // Calling this again overwrites the file and installs a new bundle, so the second host
    // replaces the missing one. A value with a path or query is refused as a whole; it is not cut
    // down to its host part.
    useServiceHost("evil.example/path?x=");
    EXPECT_EQ(favicon("https://www.example.org/"), std::nullopt) << "only a bare host is taken";
    EXPECT_EQ(UIConstants::maxContentWidth(), 992);
    EXPECT_EQ(UIConstants::maxCompactContentWidth, 400);
}

}  // namespace nvk::shapes_and_constants_tests
