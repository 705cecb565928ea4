/*
 * Draws a sheet that rises over a host view and can be dragged down to dismiss it.
 * OverlaySheetModel keeps the phase and offsets; the view feeds it binding changes, drags and the
 * escape action, then draws what it reports. These events pass through act: the model changes
 * first, sync copies progress and drag offset to the caller's bindings, and commit redraws under
 * the model's transaction. The model's timers join the same path through model->changed. Offsets,
 * progress and thresholds are all measured against the layout height H.
 */
#include "nvk/OverlaySheet.h"

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/ReduceMotion.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/TextInputCover.h"

namespace nvk {

namespace {

struct OverlaySheetView {
    ui::Binding<bool> isPresented;
    OverlaySheetOptions options;
    ui::View content;

    ui::View body(ui::ViewContext& ctx) const {
        // A redraw counter: commit raises it after the model has changed, and body reads it in the
        // empty onChange further down.
        auto revision = ctx.state(0);
        // Lives in view state, so the phase and a running drag survive body being built again. The
        // fields assigned below are renewed on each build, which keeps the model on the current
        // binding and options.
        auto model = ctx.stateObject<OverlaySheetModel>([] { return std::make_shared<OverlaySheetModel>(); });
        // Goes back to false when the gesture stops for whatever reason, which is how a drag
        // without an end event is noticed.
        auto gestureIsActive = ui::gestureState(ctx, false);
        model->isPresented = [b = isPresented] { return b.get(); };
        model->setPresented = [b = isPresented](bool v) { b.set(v); };
        model->onDismiss = options.onDismiss;
        model->scrollState = options.scrollState;
        model->showsScrim = options.showsScrim;
        model->reduceMotion = ctx.environment<ui::AccessibilityReduceMotionKey>();
        const auto opts = options;
        // model->changed is stored in the model itself, so a strong capture there would make the
        // model own itself and never be freed.
        std::weak_ptr<OverlaySheetModel> weak = model;
        // The progress and drag bindings follow the model; `H` of the last
        // layout (0 once the sheet has gone, which writes progress 0).
        auto sync = [weak, opts](double H) {
            auto m = weak.lock();
            if (!m) return;
            const double progress = m->progress(H);
            // Writes only on a difference, so a binding that triggers a rebuild is not set again
            // with the same number. With H 800 and the sheet 200 down, progress is 0.75.
            if (opts.presentationProgress && opts.presentationProgress->get() != progress)
                opts.presentationProgress->set(progress);
            if (opts.dragTranslation && opts.dragTranslation->get() != m->dragOffset())
                opts.dragTranslation->set(m->dragOffset());
        };
        // Draws the model's new state under the animation its change calls
        // for (a spring, none while following the finger).
        auto commit = [weak, revision] {
            auto m = weak.lock();
            if (!m) return;
            ui::withTransaction(m->takeTransaction(), [revision] { revision.mutate([](int& n) { ++n; }); });
        };
        // Called when a delayed settle step ends. That step runs outside act, so it needs its own
        // sync and redraw, with the height of the last layout.
        model->changed = [weak, sync, commit] {
            if (auto m = weak.lock()) sync(m->height);
            commit();
        };
        // Wraps a model call as an event handler. The order matters: f must run first, because
        // sync and commit read the offset and transaction it leaves behind.
        auto act = [weak, sync, commit](auto f) {
            return [weak, sync, commit, f](auto&&... args) {
                auto m = weak.lock();
                if (!m) return;
                f(*m, args...);
                sync(m->height);
                commit();
            };
        };
        const auto sheetContent = content;
        const bool presented = isPresented.get();
        return ui::GeometryReader([=](const ui::GeometryProxy& proxy) {
                   const double H = proxy.size.height;
                   // Kept for the handlers that run between layouts and have no proxy to ask, such
                   // as a settle timer.
                   model->height = H;
                   std::vector<ui::View> layers;
                   // The layers stay during the dismissing phase too, so the sheet can slide out
                   // before it is removed.
                   if (model->phase() != OverlaySheetModel::Phase::hidden) {
                       // Inserted under the present spring: the scrim fades in
                       // and the sheet rises from just below the bottom edge.
                       if (opts.showsScrim) {
                           layers.push_back(ui::Color::black.opacity(model->scrimOpacity(H)) | ui::ignoresSafeArea() |
                                            ui::transition(ui::AnyTransition::opacity()));
                       }
                       // A minimum distance of 0 reports movement from the start; the model
                       // decides by itself when the drag has an axis and whether the sheet may
                       // follow.
                       ui::DragGesture drag{.minimumDistance = 0, .coordinateSpace = ui::CoordinateSpace::global};
                       drag.changed = act([H](OverlaySheetModel& m, const ui::DragValue& v) {
                           m.dragChanged(v.translation.width, v.translation.height, H);
                       });
                       drag.ended = act([H](OverlaySheetModel& m, const ui::DragValue& v) {
                           m.dragEnded(v.translation.height, v.predictedEndTranslation.height, H);
                       });
                       drag = drag.updating(gestureIsActive, [](const ui::DragValue&, bool& active) { active = true; });
                       // Added after the scrim, so it is drawn above it. The gesture is
                       // simultaneous, which lets scrolling inside the content go on until the
                       // model takes the drag over. Insertion starts H lower, while removal uses
                       // identity: by then the dismiss animation has already moved the sheet down
                       // by H.
                       layers.push_back(
                           sheetContent | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = ui::Alignment::top}) |
                           ui::background(ui::View(ui::Color::windowBackground) | ui::ignoresSafeArea()) |
                           ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                           ui::contentShape(ui::Rectangle()) | ui::simultaneousGesture(drag) |
                           ui::shadow(ui::Color::black.opacity(0.2), 18, 0, -6) |
                           ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = H, .alignment = ui::Alignment::top}) |
                           ui::offset(0, model->currentOffset(H)) | ui::accessibilityAddTraits(ui::AccessibilityTraits::modal()) |
                           ui::accessibilityAction(ui::AccessibilityActionKind::escape,
                                                   act([H](OverlaySheetModel& m) { m.dismissByUser(H); })) |
                           ui::transition(ui::AnyTransition::asymmetric(ui::AnyTransition::offset(0, H),
                                                                        ui::AnyTransition::identity())));
                   }
                   // While shown, the scrim and sheet hide the real text widgets beneath.
                   const bool covers = model->phase() != OverlaySheetModel::Phase::hidden;
                   // onAppear covers a binding that is already true when the view first shows;
                   // onChange covers later flips. Both end in syncPresentation(), which ignores a
                   // value the phase already matches, so the echo of a user dismissal does no
                   // harm.
                   return ui::ZStack(ui::Alignment::bottom, std::move(layers)) |
                          ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                          ui::coversTextInput(covers) |
                          ui::onAppear(act([presented, H](OverlaySheetModel& m) { m.syncPresentation(presented, H); })) |
                          ui::onChange<bool>(presented, act([H](OverlaySheetModel& m, const bool&, const bool& now) {
                                                 m.syncPresentation(now, H);
                                             }));
               }) |
               ui::ignoresSafeArea() | ui::onChange<int>(*revision, [](const int&, const int&) {}) |
               // A drag that stopped without an end event (cancelled).
               ui::onChange<bool>(*gestureIsActive, act([](OverlaySheetModel& m, const bool&, const bool& now) {
                                      // After a normal end the model has closed its session, and
                                      // gestureCancelled() then returns without touching the
                                      // offset.
                                      if (!now) m.gestureCancelled();
                                  })) |
               // Holds the model: the view's state has gone when this runs.
               ui::onDisappear([model, sync] {
                   auto m = model;
                   m->disappeared();
                   // Discards the transaction still waiting, as nothing is left to animate.
                   m->takeTransaction();
                   sync(0);
               });
    }
};

}  // namespace

ui::View overlaySheet(ui::View host, ui::Binding<bool> isPresented, OverlaySheetOptions options, ui::View content) {
    return std::move(host) | ui::overlay(ui::View(OverlaySheetView{std::move(isPresented), std::move(options), std::move(content)}));
}

}  // namespace nvk
