/*
 * Lets particle views be drawn by a named host further up the tree instead of beside the content
 * that emits them. The host puts its name in the environment; an emitter that finds its layer's
 * name there sends its particles and bounds upward as a preference, and otherwise draws them in
 * place. The host overlays the entries with its name at the emitters' positions, then removes them
 * from the preference.
 */
#include "nvk/ParticleLayer.h"

#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Preferences.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace nvk {

std::optional<AnyHashableAndSendable> ParticleLayer::name() const {
    if (const auto* n = std::get_if<AnyHashableAndSendable>(&guts_)) return *n;
    return std::nullopt;
}

// The factor and the added 1 keep a named layer whose name hashes to 0 apart from an unnamed one:
// 0 * 31 + 1 is 1, against 0.
std::size_t hashValue(const ParticleLayer& layer) {
    const auto name = layer.name();
    return name ? (name->hash() * 31 + 1) : 0;
}

namespace {

ui::View hostedParticles(const ParticleLayerPreferenceKey::Value& entries, const AnyHashableAndSendable& name) {
    // Sorts pointers rather than copying contents. They point into entries, so they must not
    // outlive this call.
    std::vector<std::pair<std::string, const ParticleLayerContents*>> mine;
    for (const auto& [id, contents] : entries) {
        if (contents.name == name) mine.emplace_back(id.uuidString(), &contents);
    }
    // Drawing order: ascending by the UUID's upper-case text, later on top.
    std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Copied by value because the geometry closure runs later, when entries may be gone.
    std::vector<ParticleLayerContents> ordered;
    ordered.reserve(mine.size());
    for (const auto& entry : mine) ordered.push_back(*entry.second);
    return ui::GeometryReader([ordered = std::move(ordered)](const ui::GeometryProxy& proxy) {
        std::vector<ui::View> layers;
        layers.reserve(ordered.size());
        for (const auto& contents : ordered) {
            // Resolves the emitter's anchor in the host's coordinates. position() places a centre,
            // hence the midpoints: x 10 and width 40 give 30.
            const ui::Rect r = proxy[contents.bounds];
            layers.push_back(contents.content | ui::frame(r.size.width, r.size.height) |
                             ui::position(r.midX(), r.midY()));
        }
        return ui::ZStack(std::move(layers));
    });
}

struct ParticleEmitterView {
    ui::View content;
    ui::Alignment alignment;
    ParticleLayer layer;
    bool isEnabled;
    ui::View particle;
    bool behind;

    ui::View body(ui::ViewContext& ctx) const {
        // Kept in state, so an emitter has the same ID on every redraw. The host sorts by it, and
        // a fresh ID each time would shuffle the drawing order.
        const UUID layerID = ctx.state(UUID()).get();
        const ui::EnvironmentValues& whole = ctx.environmentValues();
        const auto name = layer.name();
        const auto& hostedNames = whole.get<ParticleLayerNames>();
        // Needs both a name and a host above that announced it. A named layer without its host
        // falls back to drawing locally.
        const bool hosted = name && hostedNames.contains(*name);

        ui::View drawnHere = hosted ? ui::EmptyView() : particle;
        ui::View decorated = ui::overlaid(content, std::move(drawnHere), alignment, behind);
        // A hosted emitter that is disabled sends an empty list, so its particles appear neither
        // here nor in the host.
        if (!(hosted && isEnabled)) {
            return decorated | ui::preference<ParticleLayerPreferenceKey>({});
        }
        // The host draws the particles elsewhere in the tree, where other environment values
        // apply. The emitter's whole environment travels along, captured by copy because the
        // reference is valid only for this build.
        ui::View carried = ui::environmentWriter(particle, [whole](ui::EnvironmentValues& env) { env = whole; });
        return decorated | ui::anchorPreference<ParticleLayerPreferenceKey>(
                               [layerID, n = *name, carried](const ui::Anchor<ui::Rect>& bounds) {
                                   return ParticleLayerPreferenceKey::Value{
                                       {layerID, ParticleLayerContents{n, carried, bounds}}};
                               });
    }
};

}  // namespace

ui::View particleLayerHost(ui::View content, AnyHashableAndSendable name) {
    // The order of the modifiers matters. The name is set around the content so emitters inside
    // can see it, and the overlay reads the entries before the last step erases them. Without that
    // erasure an outer host of the same name would draw them again; entries with other names pass
    // through to their own hosts.
    return std::move(content) |
           ui::transformEnvironment<ParticleLayerNames>([name](auto& names) { names.insert(name); }) |
           ui::overlayPreferenceValue<ParticleLayerPreferenceKey>(
               [name](const ParticleLayerPreferenceKey::Value& entries) { return hostedParticles(entries, name); }) |
           ui::transformPreference<ParticleLayerPreferenceKey>([name](ParticleLayerPreferenceKey::Value& entries) {
               std::erase_if(entries, [&](const auto& entry) { return entry.second.name == name; });
           });
}

ui::View particleEmitter(ui::View content, ui::Alignment alignment, ParticleLayer layer, bool isEnabled,
                         ui::View particle, bool behind) {
    return ui::View(ParticleEmitterView{std::move(content), alignment, std::move(layer), isEnabled,
                                        std::move(particle), behind});
}

}  // namespace nvk
