/*
 * Attaches callbacks to a view for when it is dismantled, first appears or changes scene phase.
 * Each public wrapper adds a private type that holds the action. The dismantle hook relies on a
 * hidden background view whose coordinator keeps the action, while the other two keep a little
 * state between evaluations to decide whether to call.
 */
#include "nvk/LifecycleHooks.h"

#include "nvk/NonDrawingView.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

namespace {

struct OnDismantleRepresentable {
    // dismantleNSView is static and cannot see the representable, so the action has to be kept
    // here.
    struct Coordinator {
        std::function<void()> action;
    };
    std::function<void()> action;

    Coordinator makeCoordinator() const { return {action}; }
    std::shared_ptr<NonDrawingView> makeNSView(ui::NSViewRepresentableContext<OnDismantleRepresentable>&) const {
        auto view = NonDrawingView::make();
        view->setHidden(true);
        return view;
    }
    void updateNSView(NonDrawingView&, ui::NSViewRepresentableContext<OnDismantleRepresentable>& context) const {
        // Each update replaces the action, so dismantling runs the one from the latest update.
        context.coordinator.action = action;
    }
    static void dismantleNSView(NonDrawingView&, Coordinator& coordinator) {
        // Runs a copy, so the callable stays alive even if the coordinator's own is replaced
        // during the call.
        if (auto action = coordinator.action) action();
    }
};

struct OnFirstAppearModifier {
    std::function<void()> action;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        struct Appeared {
            bool value = false;
        };
        // Not view state: setting it must not evaluate the view again.
        auto hasAppeared = ctx.stateObject<Appeared>([] { return new Appeared(); });
        if (!action) return content;
        return std::move(content) | ui::onAppear([hasAppeared, action = action] {
                   if (hasAppeared->value) return;
                   // Marked before the call, so an appearance caused by the action itself does not
                   // run it again.
                   hasAppeared->value = true;
                   action();
               });
    }
};

struct OnScenePhaseChangeModifier {
    ScenePhaseChangeAction action;
    ui::View body(ui::ViewContext& ctx, ui::View content) const {
        // The stored phase starts as inactive, which scenePhaseFromControlActiveState does not
        // return, so the first change handled is reported. Example: key gives (inactive, active),
        // a move to active then gives nothing, and a move to inactive gives (active, background).
        auto previous = ctx.state(ui::ScenePhase::inactive);
        const auto controlActiveState = ctx.environment<ui::ControlActiveStateKey>();
        return std::move(content) |
               ui::onChange<ui::ControlActiveState>(
                   controlActiveState, [previous, action = action](const ui::ControlActiveState&, const ui::ControlActiveState& now) {
                       const ui::ScenePhase derived = scenePhaseFromControlActiveState(now);
                       if (derived == previous.get()) return;
                       const ui::ScenePhase old = previous.get();
                       // Stored before the call, so a change handled while action runs is compared
                       // with the new phase.
                       previous.set(derived);
                       if (action) action(old, derived);
                   });
    }
};

}  // namespace

ui::ScenePhase scenePhaseFromControlActiveState(ui::ControlActiveState state) {
    switch (state) {
        case ui::ControlActiveState::key:
        case ui::ControlActiveState::active: return ui::ScenePhase::active;
        case ui::ControlActiveState::inactive: break;
    }
    return ui::ScenePhase::background;
}

ui::View withDismantleAction(ui::View content, std::function<void()> action) {
    return std::move(content) |
           ui::background(ui::representable(OnDismantleRepresentable{std::move(action)}), ui::Alignment::center);
}

ui::View withFirstAppearAction(ui::View content, std::function<void()> action) {
    return std::move(content) | OnFirstAppearModifier{std::move(action)};
}

ui::View withScenePhaseChangeAction(ui::View content, ScenePhaseChangeAction action) {
    return std::move(content) | OnScenePhaseChangeModifier{std::move(action)};
}

}  // namespace nvk
