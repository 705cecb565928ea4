/*
 * Checks where a particle overlay is drawn: by a surrounding host whose name matches the emitter's
 * layer, by the emitter itself, or not at all. Small emitters with a tagged spark are laid out in
 * a headless window, and the spark's accessibility frames tell who drew it and how often. A spark
 * at the emitter's top-left corner was drawn locally, and one at the emitter's centre was drawn by
 * a host. Further tests nest two hosts and compare layer values.
 */
#include <gtest/gtest.h>

#include "nvk/ParticleLayer.h"
#include "nvk/ui/Accessibility.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

#include <optional>
#include <string>
#include <vector>

namespace nvk {
namespace particle_layer_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

AnyHashableAndSendable layerName(const char* name) { return AnyHashableAndSendable(std::string(name)); }

// The identifier is what framesOf() searches for, so emitters in one tree need different ones to
// be told apart.
View spark(const std::string& id) { return Color::red | frame(10, 10) | accessibilityIdentifier(id); }

// A 50 x 30 emitter at (100, 40) in a 300 x 200 window.
View emitter(ParticleLayer layer, bool enabled, const std::string& sparkID = "spark") {
    // The padding of 40 at the top and 100 at the leading edge gives the emitter its position, and
    // it is applied after the overlay so that the spark moves along.
    return Color::blue | frame(50, 30) |
           particleOverlay(Alignment::topLeading, std::move(layer), enabled, [=] { return spark(sparkID); }) |
           padding(EdgeInsets{40, 100, 0, 0});
}

// Top-leading alignment keeps the content at the window's origin. Centring would shift the emitter
// away from the fixed rectangles below.
View window(View content) { return std::move(content) | frame({.width = 300, .height = 200, .alignment = Alignment::topLeading}); }

// An empty result means the spark was not drawn, and two frames would mean it was drawn twice.
std::vector<Rect> framesOf(HeadlessHost& host, const std::string& id) {
    std::vector<Rect> out;
    for (auto& e : host.graph().accessibilityElements())
        if (e.identifier == id) out.push_back(e.frame);
    return out;
}

// The overlay is aligned top-leading, so a locally drawn spark starts at the emitter's own corner.
const Rect atEmitter{{100, 40}, {10, 10}};
// x is 100 + 50 / 2 - 10 / 2 = 120 and y is 40 + 30 / 2 - 10 / 2 = 50.
const Rect inHost{{120, 50}, {10, 10}};  // centred in the emitter's bounds

// One arrangement of host and emitter with the spark frames it should give. No host name means
// that the tree has no particle host.
struct HostCase {
    const char* what;
    std::optional<const char*> host;
    ParticleLayer layer;
    bool enabled;
    std::vector<Rect> want;
};

TEST(ParticleLayerTests, AParticleIsDrawnByItsHostByItsEmitterOrNowhere) {
    const HostCase cases[] = {
        {"no host, enabled", std::nullopt, ParticleLayer::named(layerName("sparks")), true, {atEmitter}},
        {"no host, disabled", std::nullopt, ParticleLayer::named(layerName("sparks")), false, {atEmitter}},
        {"hosted, enabled", "sparks", ParticleLayer::named(layerName("sparks")), true, {inHost}},
        {"hosted, disabled", "sparks", ParticleLayer::named(layerName("sparks")), false, {}},
        {"local layer under a host", "sparks", ParticleLayer::local(), true, {atEmitter}},
        {"host of another name", "other", ParticleLayer::named(layerName("sparks")), true, {atEmitter}},
    };
    for (const auto& c : cases) {
        View content = window(emitter(c.layer, c.enabled));
        // The host wraps the full window, so its coordinates are the window's and the expected
        // frames need no conversion.
        if (c.host) content = std::move(content) | particleLayer(layerName(*c.host));
        HeadlessHost host(content, HeadlessHost::Options{.size = {300, 200}});
        host.update();
        EXPECT_EQ(framesOf(host, "spark"), c.want) << c.what;
    }
}

TEST(ParticleLayerTests, NestedHostsDrawOnlyWhatIsAddressedToThemAndTheInnerOfTwoNamesakesWins) {
    // Stacks two padded emitters without spacing. The first stays at (100, 40), so inHost still
    // applies to it, while the second sits lower and is only counted.
    auto twoEmitters = [](const char* first, const char* second) {
        return VStack({.spacing = 0},
                      {emitter(ParticleLayer::named(layerName(first)), true, "first"),
                       emitter(ParticleLayer::named(layerName(second)), true, "second")});
    };
    {
        // The inner host surrounds the stack and the outer one the window. The first emitter names
        // the outer host, so its entry has to get past the inner one.
        View tree = window(twoEmitters("outer", "inner") | particleLayer(layerName("inner"))) |
                    particleLayer(layerName("outer"));
        HeadlessHost host(tree, HeadlessHost::Options{.size = {300, 200}});
        host.update();
        EXPECT_EQ(framesOf(host, "first"), (std::vector<Rect>{inHost})) << "passed through the inner host";
        EXPECT_EQ(framesOf(host, "second").size(), 1u);
    }
    {
        View tree = window(twoEmitters("same", "same") | particleLayer(layerName("same"))) |
                    particleLayer(layerName("same"));
        HeadlessHost host(tree, HeadlessHost::Options{.size = {300, 200}});
        host.update();
        // If both hosts of the same name took the entry, the count would be 2.
        EXPECT_EQ(framesOf(host, "first").size(), 1u) << "the outer host never sees the inner one's entries";
        EXPECT_EQ(framesOf(host, "second").size(), 1u);
    }
}

TEST(ParticleLayerTests, LayersCompareAndHashByCaseThenName) {
    EXPECT_EQ(ParticleLayer::local(), ParticleLayer::local());
    EXPECT_EQ(ParticleLayer::named(layerName("a")), ParticleLayer::named(layerName("a")));
    EXPECT_NE(ParticleLayer::named(layerName("a")), ParticleLayer::named(layerName("b")));
    EXPECT_NE(ParticleLayer::local(), ParticleLayer::named(layerName("a")));
    // Equal layers must hash alike to work as keys. Different layers may collide, so their hashes
    // are not compared.
    EXPECT_EQ(std::hash<ParticleLayer>{}(ParticleLayer::named(layerName("a"))),
              std::hash<ParticleLayer>{}(ParticleLayer::named(layerName("a"))));
    EXPECT_FALSE(ParticleLayer::local().name());
}

}  // namespace particle_layer_tests
}  // namespace nvk
