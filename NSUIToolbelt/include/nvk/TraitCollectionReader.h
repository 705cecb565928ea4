#pragma once
// Declarative views reacting to the window appearance (light or dark), the
// trait collection views read on this desktop being an NSAppearance.
//
// - TraitCollectionObserverView: an invisible AppKit view; every change of
//   its effective appearance is reported one main-executor turn later,
//   with the appearance read at the change, unless the view has gone by
//   then. The trait set filters nothing.
// - onTraitCollectionChange(traits, action): the observer, hidden, in the
//   background of a view, so it takes the view's frame and shows nothing.
// - TraitCollectionReader: builds its content with the appearance last
//   reported, or the current drawing appearance until the first report
//   (outside drawing the application's, so a dark application's reader is
//   dark from its first build).
// Main thread only.

#include "nvk/NSAppearance.h"
#include "nvk/NSView.h"
#include "nvk/NonDrawingView.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/View.h"

#include <functional>
#include <memory>
#include <set>

namespace nvk {

enum class PlatformAgnosticUITrait { userInterfaceStyle };

using TraitCollectionAction = std::function<void(const NSAppearance&)>;

// The appearance AppKit draws with at the moment of the call: a drawing
// view's, else the application's effective appearance.
NSAppearance currentTraitCollection();

struct TraitCollectionObserver {
    // Draws nothing and takes no clicks.
    class TraitCollectionObserverView : public NonDrawingView {
    public:
        explicit TraitCollectionObserverView(Rect frame = {}) : NonDrawingView(frame) {}
        TraitCollectionAction onTraitCollectionChange;
        std::set<PlatformAgnosticUITrait> traits;

        std::shared_ptr<NSView> hitTest(Point) override { return nullptr; }
        void viewDidChangeEffectiveAppearance() override;
    };

    std::set<PlatformAgnosticUITrait> traits;
    TraitCollectionAction onTraitCollectionChange;

    std::shared_ptr<TraitCollectionObserverView> makePlatformView() const;
    void updatePlatformView(TraitCollectionObserverView& view) const;

    std::shared_ptr<TraitCollectionObserverView> makeNSView(ui::NSViewRepresentableContext<TraitCollectionObserver>&) const {
        return makePlatformView();
    }
    void updateNSView(TraitCollectionObserverView& view, ui::NSViewRepresentableContext<TraitCollectionObserver>&) const {
        updatePlatformView(view);
    }
};

ui::View withTraitCollectionObserver(ui::View content, std::set<PlatformAgnosticUITrait> traits,
                                     TraitCollectionAction action);
inline auto onTraitCollectionChange(std::set<PlatformAgnosticUITrait> traits, TraitCollectionAction action) {
    return ui::decorator([traits = std::move(traits), action = std::move(action)](ui::View c) {
        return withTraitCollectionObserver(std::move(c), traits, action);
    });
}

struct TraitCollectionReader {
    std::set<PlatformAgnosticUITrait> traits;
    std::function<ui::View(const NSAppearance&)> content;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
