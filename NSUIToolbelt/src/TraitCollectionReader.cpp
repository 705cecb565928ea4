/*
 * Carries appearance changes from an AppKit view to declarative content. The observer view queues
 * a report holding its own copy of the appearance; the reader's handler stores that as state, and
 * the next body builds the content with it. Each update hands the current traits and action to the
 * view, so a queued report calls whichever action is in place when it runs.
 */
#include "nvk/TraitCollectionReader.h"

#include "nvk/MainExecutor.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Modifiers.h"

#include <optional>

namespace nvk {

NSAppearance currentTraitCollection() { return NSAppearance::currentDrawingAppearance(); }

void TraitCollectionObserver::TraitCollectionObserverView::viewDidChangeEffectiveAppearance() {
    NonDrawingView::viewDidChangeEffectiveAppearance();
    // Reported a turn later, never inside the change, with the appearance
    // of this change even if another follows before the report.
    NSAppearance appearance = effectiveAppearance();
    // Held weakly, so a queued report does not keep a removed view alive.
    std::weak_ptr<NSResponder> weak = weak_from_this();
    MainExecutor::shared().enqueue([weak, appearance = std::move(appearance)] {
        auto view = std::static_pointer_cast<TraitCollectionObserverView>(weak.lock());
        if (!view || !view->onTraitCollectionChange) return;
        // A copy: the action may replace the view's closure.
        auto action = view->onTraitCollectionChange;
        action(appearance);
    });
}

std::shared_ptr<TraitCollectionObserver::TraitCollectionObserverView> TraitCollectionObserver::makePlatformView() const {
    // Made without an action; a report that runs before updatePlatformView supplies one is
    // dropped.
    return std::make_shared<TraitCollectionObserverView>();
}

void TraitCollectionObserver::updatePlatformView(TraitCollectionObserverView& view) const {
    view.traits = traits;
    view.onTraitCollectionChange = onTraitCollectionChange;
}

ui::View withTraitCollectionObserver(ui::View content, std::set<PlatformAgnosticUITrait> traits,
                                     TraitCollectionAction action) {
    ui::View observer = ui::representable(TraitCollectionObserver{std::move(traits), std::move(action)}) | ui::hidden();
    return std::move(content) | ui::background(std::move(observer), ui::Alignment::center);
}

ui::View TraitCollectionReader::body(ui::ViewContext& ctx) const {
    auto stored = ctx.state<std::optional<NSAppearance>>(std::nullopt);
    // The fallback is evaluated on each build, even when a stored value wins.
    const NSAppearance appearance = stored.get().value_or(currentTraitCollection());
    return content(appearance) | onTraitCollectionChange(traits, [stored](const NSAppearance& reported) {
               stored.set(reported);
           });
}

}  // namespace nvk
