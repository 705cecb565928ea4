#pragma once
// Particle layers: a view hands a decorative particle to a named layer
// hosted by an ancestor, which draws every particle addressed to it at the
// place and size of the view that emitted it. With no such host in scope,
// or for the local layer, the emitting view draws its particle itself.
//
//   content | particleLayer(name)                      hosts `name`
//   view | particleOverlay(Alignment::center, ParticleLayer::named(name), true, [] { return spark(); })
//
// A hosted and enabled particle is drawn only in the host; a hosted but
// disabled one nowhere; an unhosted one at the emitter. Particles drawn by
// a host keep the emitting view's whole environment. Later entries (by the
// upper-case text of the emitter's UUID) are drawn on top.

#include "nvk/AnyHashableAndSendable.h"
#include "nvk/UUID.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/GeometryProxy.h"
#include "nvk/ui/View.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace nvk {

class ParticleLayer {
public:
    struct Local {
        friend bool operator==(Local, Local) = default;
    };
    using Guts = std::variant<Local, AnyHashableAndSendable>;

    static ParticleLayer local() { return ParticleLayer(Local{}); }
    static ParticleLayer named(AnyHashableAndSendable name) { return ParticleLayer(std::move(name)); }

    const Guts& guts() const { return guts_; }
    // Absent for the local layer.
    std::optional<AnyHashableAndSendable> name() const;

    friend bool operator==(const ParticleLayer&, const ParticleLayer&) = default;

private:
    explicit ParticleLayer(Guts guts) : guts_(std::move(guts)) {}
    Guts guts_;
};

struct ParticleLayerContents {
    AnyHashableAndSendable name;
    ui::View content;
    ui::Anchor<ui::Rect> bounds;
    // The particle is the same description, not merely an equal one.
    friend bool operator==(const ParticleLayerContents& a, const ParticleLayerContents& b) {
        return a.name == b.name && a.bounds == b.bounds && a.content.desc() == b.content.desc();
    }
};

struct ParticleLayerPreferenceKey {
    using Value = std::unordered_map<UUID, ParticleLayerContents>;
    static Value defaultValue() { return {}; }
    // On an equal key the later sibling's entry wins.
    static void reduce(Value& value, const auto& next) {
        for (auto& [id, contents] : next()) value.insert_or_assign(id, contents);
    }
};

struct ParticleLayerNames {
    using Value = std::unordered_set<AnyHashableAndSendable>;
    static Value defaultValue() { return {}; }
};

std::size_t hashValue(const ParticleLayer& layer);

// Makes the content the host of the layer `name`.
ui::View particleLayerHost(ui::View content, AnyHashableAndSendable name);
inline auto particleLayer(AnyHashableAndSendable name) {
    return ui::decorator([name = std::move(name)](ui::View c) { return particleLayerHost(std::move(c), name); });
}

// The particle is built once, here, from the builder.
ui::View particleEmitter(ui::View content, ui::Alignment alignment, ParticleLayer layer, bool isEnabled,
                         ui::View particle, bool behind);
inline auto particleBackground(ui::Alignment alignment, ParticleLayer layer, bool isEnabled,
                               const std::function<ui::View()>& builder) {
    return ui::decorator([=, particle = builder()](ui::View c) {
        return particleEmitter(std::move(c), alignment, layer, isEnabled, particle, true);
    });
}
inline auto particleOverlay(ui::Alignment alignment, ParticleLayer layer, bool isEnabled,
                            const std::function<ui::View()>& builder) {
    return ui::decorator([=, particle = builder()](ui::View c) {
        return particleEmitter(std::move(c), alignment, layer, isEnabled, particle, false);
    });
}

}  // namespace nvk

template <>
struct std::hash<nvk::ParticleLayer> {
    std::size_t operator()(const nvk::ParticleLayer& layer) const noexcept { return nvk::hashValue(layer); }
};
