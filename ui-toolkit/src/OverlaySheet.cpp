#include "nvk/OverlaySheet.h"

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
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
        auto revision = ctx.state(0);
        auto model = ctx.stateObject<OverlaySheetModel>([] { return std::make_shared<OverlaySheetModel>(); });
        auto bump = [revision] { revision.mutate([](int& n) { ++n; }); };
        model->isPresented = [b = isPresented] { return b.get(); };
        model->setPresented = [b = isPresented](bool v) { b.set(v); };
        model->onDismiss = options.onDismiss;
        model->scrollState = options.scrollState;
        model->showsScrim = options.showsScrim;
        model->changed = bump;
        const auto opts = options;
        const auto sheetContent = content;
        const bool presented = isPresented.get();
        std::weak_ptr<OverlaySheetModel> weak = model;
        return ui::GeometryReader([=](const ui::GeometryProxy& proxy) {
                   const double H = proxy.size.height;
                   auto sync = [weak, opts, H] {
                       auto m = weak.lock();
                       if (!m) return;
                       if (opts.presentationProgress && opts.presentationProgress->get() != m->progress(H))
                           opts.presentationProgress->set(m->progress(H));
                       if (opts.dragTranslation && opts.dragTranslation->get() != m->dragOffset())
                           opts.dragTranslation->set(m->dragOffset());
                   };
                   auto act = [weak, bump, sync](auto f) {
                       return [weak, bump, sync, f](auto&&... args) {
                           if (auto m = weak.lock()) {
                               f(*m, args...);
                               sync();
                               bump();
                           }
                       };
                   };
                   std::vector<ui::View> layers;
                   if (model->phase() != OverlaySheetModel::Phase::hidden) {
                       if (opts.showsScrim) {
                           layers.push_back(ui::Color::black.opacity(model->scrimOpacity(H)) | ui::ignoresSafeArea());
                       }
                       ui::DragGesture drag{.minimumDistance = 0, .coordinateSpace = ui::CoordinateSpace::global};
                       drag.changed = act([H](OverlaySheetModel& m, const ui::DragValue& v) {
                           m.dragChanged(v.translation.width, v.translation.height, H);
                       });
                       drag.ended = act([H](OverlaySheetModel& m, const ui::DragValue& v) {
                           m.dragEnded(v.translation.height, v.predictedEndTranslation.height, H);
                       });
                       layers.push_back(
                           sheetContent | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9, .alignment = ui::Alignment::top}) |
                           ui::background(ui::View(ui::Color::windowBackground) | ui::ignoresSafeArea()) |
                           ui::contentShape(ui::Rectangle()) | ui::simultaneousGesture(drag) |
                           ui::shadow(ui::Color::black.opacity(0.2), 18, 0, -6) |
                           ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = H, .alignment = ui::Alignment::top}) |
                           ui::offset(0, model->currentOffset(H)));
                   }
                   // While shown, the scrim and sheet hide the real text widgets beneath.
                   const bool covers = model->phase() != OverlaySheetModel::Phase::hidden;
                   return ui::ZStack(ui::Alignment::bottom, std::move(layers)) |
                          ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) |
                          ui::coversTextInput(covers) |
                          ui::onAppear(act([presented, H](OverlaySheetModel& m) { m.syncPresentation(presented, H); })) |
                          ui::onChange<bool>(presented, act([H](OverlaySheetModel& m, const bool&, const bool& now) {
                                                 m.syncPresentation(now, H);
                                             })) |
                          ui::onDisappear(act([](OverlaySheetModel& m) { m.disappeared(); }));
               }) |
               ui::ignoresSafeArea() | ui::onChange<int>(*revision, [](const int&, const int&) {});
    }
};

}  // namespace

ui::View overlaySheet(ui::View host, ui::Binding<bool> isPresented, OverlaySheetOptions options, ui::View content) {
    return std::move(host) | ui::overlay(ui::View(OverlaySheetView{std::move(isPresented), std::move(options), std::move(content)}));
}

}  // namespace nvk
