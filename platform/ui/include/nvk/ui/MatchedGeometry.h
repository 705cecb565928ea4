#pragma once
// The matched-geometry effect: views that share an id in a namespace are
// one view to the eye. When the view holding an id leaves and another takes
// the id in the same update, the newcomer starts at the frame the old one
// was presented at and moves to its own frame under the update's animation
// (its whole subtree, mapped linearly from one frame to the other); without
// an animation it appears in place.
//
//   auto ns = ctx.stateObject<MatchedGeometryNamespace>([] { return std::make_shared<MatchedGeometryNamespace>(); });
//   ... indicator | matchedGeometryEffect("indicator", ns) ...
//
// Frames only, anchored at the centre, the matched view being the source.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// The ids of one owner (a view's state object): each id remembers the node
// that holds it and where it was last presented.
class MatchedGeometryNamespace {
public:
    struct Entry {
        std::weak_ptr<Node> holder;
        Rect frame;
        // The move in progress, if any: presented frames follow it.
        std::optional<AnimationTrack> track{};
        Rect presentedAt(double now) const;
    };
    std::map<std::string, Entry, std::less<>> entries;
};
using Namespace = std::shared_ptr<MatchedGeometryNamespace>;

View withMatchedGeometry(View content, std::string id, Namespace ns);
inline auto matchedGeometryEffect(std::string id, Namespace ns) {
    return decorator([id = std::move(id), ns = std::move(ns)](View c) { return withMatchedGeometry(std::move(c), id, ns); });
}

}  // namespace nvk::ui
